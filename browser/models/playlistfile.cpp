#include "browser/models/playlistfile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cmath>
#include <limits>

namespace dj::dbase {

int playlistSeconds(const Track& track) {
  const double seconds = track.lengthSeconds();
  if (!std::isfinite(seconds) || std::abs(seconds) >= std::numeric_limits<int>::max()) return 0;
  return int(seconds);  // toward zero
}

QString playlistLineText(QString text) {
  text.replace(u'\r', u' ').replace(u'\n', u' ');
  return text;
}

QString readPlaylistText(const QFileInfo& file) {
  QFile in(file.absoluteFilePath());
  if (!in.open(QIODevice::ReadOnly)) return QString();
  QByteArray bytes = in.readAll();
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  return QString::fromUtf8(bytes);  // a malformed sequence reads as U+FFFD
}

bool writePlaylistBytes(const QFileInfo& file, const QByteArray& bytes) {
  if (file.fileName().isEmpty()) return false;
  QDir().mkpath(file.path());
  QSaveFile out(file.filePath());
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(bytes);
  return out.commit();
}

}  // namespace dj::dbase
