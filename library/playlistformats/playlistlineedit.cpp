#include "library/playlistformats/playlistlineedit.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>
#include <optional>

#include "app/textformat.h"
#include "library/playlistformats/playlistentry.h"
#include "library/playlistformats/playlisttext.h"
#include "library/playlistformats/plsformat.h"

namespace dj::dbase {

namespace {

// One line of the file: its bytes as they are (none in a UTF-16 or UTF-32
// file, whose text is encoded whole), its text, and what ends it.
struct Line {
  QByteArray bytes;
  QString text;
  QByteArray end;         // LF, CR LF, CR or nothing (the last line)
  bool eightBit = false;  // read as Windows-1252
  bool changed = false;
};

bool isAscii(QByteArrayView bytes) {
  for (const char c : bytes)
    if (uchar(c) >= 0x80) return false;
  return true;
}

// Cuts text (bytes or characters) into lines as forEachPlaylistLine does:
// LF, CR LF and a lone CR end a line.
template <typename Text, typename Add>
void cutLines(const Text& text, Add add) {
  qsizetype start = 0;
  const qsizetype size = text.size();
  while (start < size) {
    qsizetype end = start;
    while (end < size && text[end] != '\n' && text[end] != '\r') ++end;
    qsizetype next = end;
    if (next < size)
      next += text[next] == '\r' && next + 1 < size && text[next + 1] == '\n' ? 2 : 1;
    add(start, end, next);
    start = next;
  }
}

// Where the location lies on an entry line, in characters of its text;
// none for a line that is no entry.
std::optional<std::pair<qsizetype, qsizetype>> locationSpan(const QString& line, bool pls) {
  if (line.size() > kMaxPlaylistLineChars || line.isEmpty()) return std::nullopt;
  if (!pls) {
    qsizetype indent = 0;
    while (indent < line.size() && line[indent].isSpace()) ++indent;
    if (QStringView(line).mid(indent).startsWith(u'#')) return std::nullopt;
    return std::pair{qsizetype(0), line.size()};
  }
  if (!isPlsFileLine(QStringView(line).trimmed())) return std::nullopt;
  qsizetype start = line.indexOf(u'=') + 1;
  qsizetype end = line.size();
  while (start < end && line[start].isSpace()) ++start;
  while (end > start && line[end - 1].isSpace()) --end;
  if (start == end) return std::nullopt;
  return std::pair{start, end};
}

// The path a location reads as, as the readers resolve it.
QString pathOf(const QString& location, bool pls, const QString& folder) {
  if (pls || isLocalPath(location) || hasUrlScheme(location))
    return resolvePlaylistLocation(location, folder);
  return resolvePlaylistLocation(percentDecodedPath(location), folder);
}

// The new location in the form of the old one.
QString locationLike(const QString& old, const QString& to, bool pls, const QString& folder) {
  const QString slashed = QString(old).replace(u'\\', u'/');
  if (slashed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    QString url = playlistFileUrl(to);
    if (slashed.startsWith(QLatin1String("file://localhost/"), Qt::CaseInsensitive) &&
        url.startsWith(QLatin1String("file:///")))
      url.insert(7, QLatin1String("localhost"));
    return url;
  }
  if (isLocalPath(slashed) || hasUrlScheme(slashed)) return playlistLineLocation(to, QString());
  // Relative: relative again when a relative path reads back as the new
  // one; otherwise the whole path.
  QString relative = playlistLineLocation(to, folder);
  if (isLocalPath(relative) || hasUrlScheme(relative)) return relative;
  if (!pls && percentDecodedPath(old) != old)
    return QString::fromLatin1(QUrl::toPercentEncoding(relative, "/"));
  if (old.contains(u'\\') && !old.contains(u'/') && !relative.contains(u'\\'))
    relative.replace(u'/', u'\\');
  return relative;
}

}  // namespace

QByteArray playlistLinesWithPath(const QByteArray& bytes, bool pls, const QString& folder,
                                 const QString& from, const QString& to, QString* why) {
  const auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return QByteArray();
  };
  QList<Line> lines;
  QByteArray mark;
  const std::optional<QStringConverter::Encoding> wide = playlistWideEncoding(bytes);
  bool utf8 = true;
  if (wide) {
    QStringDecoder decode(*wide, QStringDecoder::Flag::Stateless);
    const QString text = decode.decode(bytes);
    QStringEncoder encode(*wide, QStringConverter::Flag::WriteBom);
    if (decode.hasError() || QByteArray(encode.encode(text)) != bytes || text.contains(QChar(0)))
      return fail(QStringLiteral("it is not valid text in its encoding"));
    cutLines(text, [&](qsizetype start, qsizetype end, qsizetype next) {
      lines.append({{}, text.mid(start, end - start), text.mid(end, next - end).toLatin1()});
    });
  } else {
    if (bytes.contains('\0')) return fail(QStringLiteral("it holds a zero byte"));
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF")) {
      mark = body.left(3);
      body.remove(0, 3);
    }
    utf8 = isValidUtf8(body);
    cutLines(body, [&](qsizetype start, qsizetype end, qsizetype next) {
      Line line;
      line.bytes = body.mid(start, end - start);
      line.end = body.mid(end, next - end);
      line.eightBit = !utf8 && !isValidUtf8(line.bytes);
      line.text = line.eightBit ? windows1252(line.bytes) : QString::fromUtf8(line.bytes);
      lines.append(line);
    });
  }
  // PLS: lines before the section line are not the playlist's.
  qsizetype first = 0;
  if (pls) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (isPlsSectionLine(QStringView(lines[i].text).trimmed())) {
        first = i + 1;
        break;
      }
    }
  }
  for (qsizetype i = first; i < lines.size(); ++i) {
    Line& line = lines[i];
    const std::optional<std::pair<qsizetype, qsizetype>> span = locationSpan(line.text, pls);
    if (!span) continue;
    const QString location = line.text.mid(span->first, span->second - span->first);
    if (pathOf(location, pls, folder) != from) continue;
    const QString written = locationLike(location, to, pls, folder);
    line.text.replace(span->first, span->second - span->first, written);
    line.changed = true;
    if (wide) continue;
    // In its own encoding: the file's, or the line's in a file of mixed
    // lines.
    if (utf8 || (!line.eightBit && !isAscii(line.bytes))) {
      line.bytes = line.text.toUtf8();
      continue;
    }
    const std::optional<QByteArray> eightBit = windows1252Bytes(line.text);
    if (!eightBit)
      return fail(
          QStringLiteral("%1 cannot be written in its 8-bit encoding (Windows-1252)").arg(to));
    line.bytes = *eightBit;
  }
  if (wide) {
    QString text;
    for (const Line& line : std::as_const(lines)) text += line.text + QLatin1String(line.end);
    QStringEncoder encode(*wide, QStringConverter::Flag::WriteBom);
    QByteArray out = encode.encode(text);
    if (encode.hasError()) return fail(QStringLiteral("its encoding could not be kept"));
    return out;
  }
  QByteArray out = mark;
  out.reserve(bytes.size() + to.size() * 4);
  for (const Line& line : std::as_const(lines)) out += line.bytes + line.end;
  return out;
}

}  // namespace dj::dbase
