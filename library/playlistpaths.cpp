#include "library/playlistpaths.h"

#include <QDir>

#include "app/folders.h"

namespace dj::dbase {

int playlistFileKind(const QFileInfo& file) {
  const QString suffix = file.suffix();
  if (suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8")) return PlaylistM3U;
  if (suffix == QLatin1String("pls")) return PlaylistPLS;
  if (suffix == QLatin1String("xspf")) return PlaylistXSPF;
  return PlaylistNone;
}

QString playlistExportFolder() { return dj::data_folder() + "/Playlist"; }

QString playlistExportPath(const QString& name, int kind) {
  QString path = playlistExportFolder() + "/" + name;
  switch (kind) {
    case PlaylistM3U:
      return path + ".m3u";
    case PlaylistPLS:
      return path + ".pls";
    case PlaylistXSPF:
      return path + ".xspf";
    default:
      return path;
  }
}

QFileInfo uniquePlaylistFileName(const QString& extension) {
  const QString home = QDir::homePath();
  QFileInfo file(QString("%1/Playlists/Playlist_1.%2").arg(home, extension));
  for (int n = 2; file.exists(); ++n)
    file =
        QFileInfo(QString("%1/Playlists/Playlist_%2.%3").arg(home, QString::number(n), extension));
  return file;
}

}  // namespace dj::dbase
