#pragma once

#include <QStringList>

#include "audio/records/librarylink.h"

namespace dj::tools {

// What the library knows of a file it never analysed: its path and name,
// no tempo, no loudness.
AUDIOTrackInfo unanalysedTrack(const QString& path);

// The track library of a render: its working playlist and its automix
// queue are the files given, played once in order. It knows nothing about
// the files beyond their paths.
class RenderLibrary : public audio::LibraryLink {
 public:
  explicit RenderLibrary(const QStringList& files);

  AUDIOTrackInfo getAudioMediaInfo(const QString& path, bool requestAnalysis, int deck,
                                   int analysisKind) override;
  void addLoopCapture(const QString& source, const QString& target, double startS,
                      double endS) override;
  AUDIOTrackInfo startAutomix(int playlistId) override;
  AUDIOTrackInfo nextAutomixTrack() override;
  int automixQueueSize() override;
  int playlistTrackCount(int channel) override;

 private:
  AUDIOTrackInfo recordAt(int index) const;

  QStringList m_files;  // absolute paths
  int m_next = 0;       // the queue position of the next track
};

}  // namespace dj::tools
