/*
 * Judges names and paths by their text alone; both audio checks rest on one shared extension list.
 */
#include "library/supportedfiles.h"

#include <QFileInfo>

#include "app/folders.h"

namespace dj::dbase {

QStringList supportedExtensions() { return dj::common::supported_audio_extensions(); }

bool isSupportedExtension(const QString& suffix) {
  return dj::common::supported_audio_extensions().contains(suffix);
}

bool isSupportedAudioFile(const QString& path) {
  // Only the part after the last dot counts: "a.b.FLAC" is looked up as "flac".
  return isSupportedExtension(QFileInfo(path).suffix().toLower());
}

QStringList playlistExtensions() { return {"m3u", "pls", "xspf"}; }

bool isPlainFileName(const QString& name) {
  // Only whole dot names are refused; "..a" passes.
  return !name.isEmpty() && name != "." && name != ".." && !name.contains(u'/') &&
         !name.contains(QChar(u'\0'));
}

}  // namespace dj::dbase
