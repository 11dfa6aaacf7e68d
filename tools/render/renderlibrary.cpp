#include "tools/render/renderlibrary.h"

#include <QFileInfo>

namespace dj::tools {

namespace {

// The loudness the library gives a track it never measured (a deck with
// automatic gain then keeps its gain as it is).
constexpr float kUnmeasuredLoudness = -9999.0f;

}  // namespace

AUDIOTrackInfo unanalysedTrack(const QString& path) {
  AUDIOTrackInfo info;
  info.media.path = path;
  info.media.fileName = QFileInfo(path).fileName();
  info.loudnessGain = kUnmeasuredLoudness;
  return info;
}

RenderLibrary::RenderLibrary(const QStringList& files) {
  for (const QString& file : files) m_files << QFileInfo(file).absoluteFilePath();
}

AUDIOTrackInfo RenderLibrary::getAudioMediaInfo(const QString& path, bool, int, int) {
  return unanalysedTrack(path);
}

void RenderLibrary::addLoopCapture(const QString&, const QString&, double, double) {}

AUDIOTrackInfo RenderLibrary::startAutomix(int) {
  m_next = 1;
  return recordAt(0);
}

AUDIOTrackInfo RenderLibrary::nextAutomixTrack() { return recordAt(m_next++); }

int RenderLibrary::automixQueueSize() { return int(m_files.size()); }

int RenderLibrary::playlistTrackCount(int) { return int(m_files.size()); }

AUDIOTrackInfo RenderLibrary::recordAt(int index) const {
  if (index < 0 || index >= m_files.size()) return {};
  return unanalysedTrack(m_files.at(index));
}

}  // namespace dj::tools
