#include "library/playlistformats/plsformat.h"

#include <QHash>
#include <QRegularExpression>
#include <QtDebug>

#include "library/playlistformats/playlisttext.h"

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

QString valueOf(QStringView line) { return line.mid(line.indexOf(u'=') + 1).trimmed().toString(); }

bool isSectionLine(QStringView line) {
  return line.compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0;
}

}  // namespace

int plsEntryNumber(QStringView line) {
  static const QRegularExpression leadingNonDigits("^\\D*");
  QString key = line.left(line.indexOf(u'=')).toString();
  key.remove(leadingNonDigits);
  bool ok = false;
  const int number = key.trimmed().toInt(&ok);
  return ok ? number : 0;
}

PlaylistEntries parsePls(QStringView text, const QString& folder) {
  QStringList lines;
  int counted = 0;
  int declared = 0;
  bool hasSection = false;
  forEachPlaylistLine(text, [&](QStringView view) {
    const QString line = view.trimmed().toString();
    if (line.isEmpty()) return;
    lines << line;
    if (fileLine().match(line).hasMatch())
      ++counted;
    else if (isSectionLine(line))
      hasSection = true;
    else if (numberOfEntriesLine().match(line).hasMatch())
      declared = valueOf(QStringView(line).mid(line.lastIndexOf(u'='))).toInt();
  });
  int count = declared;
  if (declared != counted) {
    qWarning().noquote() << QString(
                                ".pls playlist: Invalid \"NumberOfEntries\" value.  "
                                "NumberOfEntries=%1  counted=%2")
                                .arg(declared)
                                .arg(counted);
    count = counted;
  }
  PlaylistEntries entries;
  if (count == 0) return entries;

  QList<int> numbers;  // each entry's number
  QHash<int, QString> titles;
  QHash<int, int> lengths;
  bool inSection = false;
  for (const QString& line : std::as_const(lines)) {
    if (hasSection && !inSection) {
      // Lines before the section line are not the playlist's.
      inSection = isSectionLine(line);
      continue;
    }
    if (fileLine().match(line).hasMatch()) {
      const int number = plsEntryNumber(line);
      if (number < 1 || number > count) continue;
      const QString value = valueOf(line);
      PlaylistEntry entry;
      if (!value.isEmpty()) entry.path = resolvePlaylistLocation(value, folder);
      entries << entry;
      numbers << number;
    } else if (titleLine().match(line).hasMatch()) {
      titles.insert(plsEntryNumber(line), valueOf(line));
    } else if (lengthLine().match(line).hasMatch()) {
      lengths.insert(plsEntryNumber(line), valueOf(line).toInt());
    } else if (numberOfEntriesLine().match(line).hasMatch()) {
    } else if (versionLine().match(line).hasMatch()) {
      if (valueOf(line).toInt() != 2) qWarning() << ".pls playlist: Unsupported version.";
    } else {
      qWarning().noquote() << ".pls playlist: Unrecognized line: \"" + line + "\"";
    }
  }
  for (qsizetype i = 0; i < entries.size(); ++i) {
    entries[i].title = titles.value(numbers[i]);
    entries[i].seconds = lengths.value(numbers[i]);
  }
  return entries;
}

PlaylistEntries readPls(const QFileInfo& file) {
  return parsePls(readPlaylistText(file), playlistFolder(file));
}

QByteArray plsBytes(const PlaylistEntries& entries, const QString& relativeFolder) {
  QByteArray lines;
  int count = 0;
  for (const PlaylistEntry& entry : entries) {
    if (entry.path.isEmpty()) continue;
    const QByteArray number = QByteArray::number(++count);
    lines +=
        "File" + number + "=" + playlistLineLocation(entry.path, relativeFolder).toUtf8() + "\n";
    lines += "Title" + number + "=" + playlistLineText(entry.title).toUtf8() + "\n";
    lines += "Length" + number + "=" + QByteArray::number(entry.seconds) + "\n";
  }
  return "[Playlist]\nNumberOfEntries=" + QByteArray::number(count) + "\n" + lines + "Version=2\n";
}

}  // namespace dj::dbase
