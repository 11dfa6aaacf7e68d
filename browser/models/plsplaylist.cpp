#include "browser/models/plsplaylist.h"

#include <QDir>
#include <QRegularExpression>
#include <QtDebug>

#include "library/playlistpaths.h"

namespace dj::dbase {

namespace {

const QRegularExpression& numberOfEntriesLine() {
  static const QRegularExpression pattern("^NumberOfEntries\\s*=\\s*\\d+$");
  return pattern;
}
const QRegularExpression& fileLine() {
  static const QRegularExpression pattern("^File\\d+\\s*=");
  return pattern;
}
const QRegularExpression& titleLine() {
  static const QRegularExpression pattern("^Title\\d+\\s*=");
  return pattern;
}
const QRegularExpression& lengthLine() {
  static const QRegularExpression pattern("^Length\\d+\\s*=\\s*\\d+$");
  return pattern;
}
const QRegularExpression& versionLine() {
  static const QRegularExpression pattern("^Version\\s*=\\s*\\d+$");
  return pattern;
}

QString valueOf(const QString& line) { return line.mid(line.indexOf(u'=') + 1).trimmed(); }

}  // namespace

PLSPlaylist::PLSPlaylist(const QFileInfo& file) : m_fileInfo(file) {}

PLSPlaylist::PLSPlaylist(const TrackList& tracks)
    : m_heldTracks(tracks), m_fileInfo(uniquePlaylistFileName("pls")) {}

int PLSPlaylist::entryNumber(const QString& line) {
  static const QRegularExpression leadingNonDigits("^\\D*");
  QString key = line.left(line.indexOf(u'='));
  key.remove(leadingNonDigits);
  bool ok = false;
  const int number = key.trimmed().toInt(&ok);
  return ok ? number : 0;
}

QStringList PLSPlaylist::entries() {
  m_entryPaths.clear();
  const QString text = readPlaylistText(m_fileInfo);
  QStringList lines;
  int counted = 0;
  int declared = 0;
  bool hasSection = false;
  for (QStringView view : QStringView(text).split(u'\n')) {
    const QString line = view.trimmed().toString();
    if (line.isEmpty()) continue;
    lines << line;
    if (fileLine().match(line).hasMatch())
      ++counted;
    else if (line.compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0)
      hasSection = true;
    else if (numberOfEntriesLine().match(line).hasMatch())
      declared = valueOf(line.mid(line.lastIndexOf(u'='))).toInt();
  }
  int count = declared;
  if (declared != counted) {
    qWarning().noquote() << QString(
                                ".pls playlist: Invalid \"NumberOfEntries\" value.  "
                                "NumberOfEntries=%1  counted=%2")
                                .arg(declared)
                                .arg(counted);
    count = counted;
  }
  if (count == 0) return m_entryPaths;

  const QString folder = m_fileInfo.absoluteDir().absolutePath();
  bool inSection = false;
  for (const QString& line : std::as_const(lines)) {
    if (hasSection && !inSection) {
      // Lines before the section line are not the playlist's.
      inSection = line.compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0;
      continue;
    }
    if (fileLine().match(line).hasMatch()) {
      const int number = entryNumber(line);
      if (number < 1 || number > count) continue;
      const QString value = valueOf(line);
      m_entryPaths << (QFileInfo(value).isRelative() ? folder + "/" + value : value);
    } else if (titleLine().match(line).hasMatch() || lengthLine().match(line).hasMatch() ||
               numberOfEntriesLine().match(line).hasMatch()) {
      // Titles and lengths come from the library's own records.
    } else if (versionLine().match(line).hasMatch()) {
      if (valueOf(line).toInt() != 2) qWarning() << ".pls playlist: Unsupported version.";
    } else {
      qWarning().noquote() << ".pls playlist: Unrecognized line: \"" + line + "\"";
    }
  }
  return m_entryPaths;
}

bool PLSPlaylist::savePlaylist(const QFileInfo& file, bool /*relativePaths*/) {
  m_fileInfo = file;
  QByteArray entries;
  int count = 0;
  for (const TrackPtr& track : m_heldTracks) {
    if (!track) continue;
    const QByteArray number = QByteArray::number(++count);
    entries += "File" + number + "=" + track->absolutePath().toUtf8() + "\n";
    entries += "Title" + number + "=" + playlistLineText(track->title()).toUtf8() + "\n";
    entries += "Length" + number + "=" + QByteArray::number(playlistSeconds(*track)) + "\n";
  }
  return writePlaylistBytes(file, "[Playlist]\nNumberOfEntries=" + QByteArray::number(count) +
                                      "\n" + entries + "Version=2\n");
}

}  // namespace dj::dbase
