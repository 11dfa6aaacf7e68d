#include "library/playlistformats/plsformat.h"

#include <QHash>
#include <QtDebug>

#include <utility>

#include "library/playlistformats/playlisttext.h"

namespace dj::dbase {

namespace {

// The five line patterns, matched by hand (the lines come trimmed):
// "^<key>\d+\s*=" for File and Title, "^<key>\d+\s*=\s*-?\d+$" for Length
// (-1 is a stream's, as other programs write it), "^<key>\s*=\s*\d+$" for
// NumberOfEntries and Version. Keys in any case: other programs write
// "file1=" and "numberofentries=".
bool matchesKey(QStringView line, QLatin1String key, bool numbered, bool numberValue,
                bool negative = false) {
  if (!line.startsWith(key, Qt::CaseInsensitive)) return false;
  qsizetype at = key.size();
  const auto digits = [&] {
    const qsizetype start = at;
    while (at < line.size() && line[at].isDigit()) ++at;
    return at > start;
  };
  const auto spaces = [&] {
    while (at < line.size() && line[at].isSpace()) ++at;
  };
  if (numbered && !digits()) return false;
  spaces();
  if (at >= line.size() || line[at] != u'=') return false;
  ++at;
  if (!numberValue) return true;
  spaces();
  if (negative && at < line.size() && line[at] == u'-') ++at;
  return digits() && at == line.size();
}

enum class LineKind { File, Title, Length, NumberOfEntries, Version, Other };

// What a (trimmed) line is.
LineKind kindOf(QStringView line) {
  if (line.isEmpty()) return LineKind::Other;
  switch (line[0].toUpper().unicode()) {
    case 'F':
      return matchesKey(line, QLatin1String("File"), true, false) ? LineKind::File
                                                                  : LineKind::Other;
    case 'T':
      return matchesKey(line, QLatin1String("Title"), true, false) ? LineKind::Title
                                                                   : LineKind::Other;
    case 'L':
      return matchesKey(line, QLatin1String("Length"), true, true, true) ? LineKind::Length
                                                                         : LineKind::Other;
    case 'N':
      return matchesKey(line, QLatin1String("NumberOfEntries"), false, true)
                 ? LineKind::NumberOfEntries
                 : LineKind::Other;
    case 'V':
      return matchesKey(line, QLatin1String("Version"), false, true) ? LineKind::Version
                                                                     : LineKind::Other;
    default:
      return LineKind::Other;
  }
}

QString valueOf(QStringView line) { return line.mid(line.indexOf(u'=') + 1).trimmed().toString(); }

bool isSectionLine(QStringView line) {
  return line.compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool isPlsFileLine(QStringView line) { return kindOf(line) == LineKind::File; }

bool isPlsSectionLine(QStringView line) { return isSectionLine(line); }

int plsEntryNumber(QStringView line) {
  QStringView key = line.left(line.indexOf(u'='));
  // Without its leading run of non-digits.
  qsizetype start = 0;
  while (start < key.size() && !key[start].isDigit()) ++start;
  bool ok = false;
  const int number = key.mid(start).trimmed().toInt(&ok);
  return ok ? number : 0;
}

PlaylistEntries parsePls(QStringView text, const QString& folder, QString* unread) {
  // Views into text, which outlives them: no line is copied.
  QList<QStringView> lines;
  QList<LineKind> kinds;
  int counted = 0;
  int declared = 0;
  bool declaredSeen = false;
  bool hasSection = false;
  forEachPlaylistLine(
      text,
      [&](QStringView view) {
        const QStringView line = view.trimmed();
        if (line.isEmpty()) return;
        const LineKind kind = kindOf(line);
        lines << line;
        kinds << kind;
        if (kind == LineKind::File) {
          ++counted;
        } else if (isSectionLine(line)) {
          hasSection = true;
        } else if (kind == LineKind::NumberOfEntries) {
          declared = valueOf(line.mid(line.lastIndexOf(u'='))).toInt();
          declaredSeen = true;
        }
      },
      unread);
  int count = declared;
  if (declared != counted) {
    qWarning().noquote() << QString(
                                ".pls playlist: Invalid \"NumberOfEntries\" value.  "
                                "NumberOfEntries=%1  counted=%2")
                                .arg(declared)
                                .arg(counted);
    if (declaredSeen)
      notePlaylistUnread(
          unread, QStringLiteral("it declares %1 entries and holds %2").arg(declared).arg(counted));
    count = counted;
  }
  PlaylistEntries entries;
  if (count == 0) {
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (kinds[i] != LineKind::NumberOfEntries && kinds[i] != LineKind::Version &&
          !isSectionLine(lines[i]))
        notePlaylistLineUnread(unread, lines[i]);
    return entries;
  }

  // The numbers are labels: every File line is an entry, in file order,
  // whatever its number, gaps and repeats included. The n-th Title (or
  // Length) line of a number belongs to the n-th File line of that number,
  // wherever it stands.
  QHash<int, QList<qsizetype>> entriesOf;  // entry indices by number
  struct Labelled {
    QStringView line;
    int number;
    bool isTitle;
  };
  QList<Labelled> labelled;
  entries.reserve(counted);
  bool inSection = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringView line = lines[i];
    if (hasSection && !inSection) {
      // Lines before the section line are not the playlist's.
      inSection = isSectionLine(line);
      if (!inSection) notePlaylistLineUnread(unread, line);
      continue;
    }
    const LineKind kind = kinds[i];
    if (kind == LineKind::File) {
      const QString value = valueOf(line);
      PlaylistEntry entry;
      if (!value.isEmpty()) entry.path = resolvePlaylistLocation(value, folder);
      if (entry.path.isEmpty())
        notePlaylistUnread(
            unread, QStringLiteral("the line %1 names no file").arg(quotedPlaylistLine(line)));
      entriesOf[plsEntryNumber(line)] << entries.size();
      entries << entry;
    } else if (kind == LineKind::Title || kind == LineKind::Length) {
      labelled << Labelled{line, plsEntryNumber(line), kind == LineKind::Title};
    } else if (kind == LineKind::NumberOfEntries) {
    } else if (kind == LineKind::Version) {
      if (valueOf(line).toInt() != 2) qWarning() << ".pls playlist: Unsupported version.";
    } else {
      qWarning().noquote() << ".pls playlist: Unrecognized line: \"" + line.toString() + "\"";
      notePlaylistLineUnread(unread, line);
    }
  }
  // How many Title and Length lines each number has handed out so far.
  QHash<int, std::pair<qsizetype, qsizetype>> used;
  for (const Labelled& l : labelled) {
    const QList<qsizetype> owners = entriesOf.value(l.number);
    qsizetype& nth = l.isTitle ? used[l.number].first : used[l.number].second;
    if (nth >= owners.size()) {
      // A title or length of no entry, or one more than its entries.
      notePlaylistLineUnread(unread, l.line);
      continue;
    }
    PlaylistEntry& entry = entries[owners[nth++]];
    if (l.isTitle) {
      entry.title = valueOf(l.line);
    } else {
      bool inRange = false;
      entry.seconds = valueOf(l.line).toInt(&inRange);
      if (!inRange) notePlaylistLineUnread(unread, l.line);
    }
  }
  return entries;
}

PlaylistEntries readPls(const QFileInfo& file, QString* unread) {
  return parsePls(readPlaylistText(file, unread), playlistFolder(file), unread);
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
