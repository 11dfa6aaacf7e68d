#include "library/playlistformats/xspfappend.h"

#include <QDir>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>
#include <QXmlStreamReader>
#include <optional>

#include "library/playlistformats/playlistentry.h"
#include "library/playlistformats/playlisttext.h"
#include "library/playlistformats/xspfoutline.h"

namespace dj::dbase {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The track elements as a new document writes them, each on lines of its
// own indented for a list inside the root: a line break before each,
// none after the last.
QByteArray trackElements(const QList<XSPFTrackTexts>& tracks) {
  QDomDocument document = newXspfDocument();
  setXspfTrackList(document, tracks);
  const QByteArray written = xspfBytes(document);
  const QByteArray open = "<trackList>";
  const qsizetype from = written.indexOf(open);
  const qsizetype to = written.lastIndexOf("</trackList>");
  if (from < 0 || to < from) return QByteArray();
  QByteArray elements = written.mid(from + open.size(), to - from - open.size());
  while (!elements.isEmpty() && isBlank(elements.back())) elements.chop(1);
  return elements;
}

// The blanks that start the line `at` is on, when only blanks come before
// it there.
QByteArray indentBefore(const QByteArray& text, qsizetype at) {
  qsizetype start = at;
  while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
  if (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r') return QByteArray();
  return text.mid(start, at - start);
}

// UTF-8 text with the elements added to its track list.
QByteArray withElements(const QByteArray& text, const QByteArray& elements, QString* why) {
  XspfOutline outline({}, false);
  outline.add(text.constData(), text.size(), 0);
  if (outline.emptyList) {
    // "<trackList/>" opens, takes the elements and closes on a line of its
    // own.
    const qsizetype slash = text.lastIndexOf('/', outline.contentStart - 1);
    return text.left(slash) + '>' + elements + '\n' + indentBefore(text, outline.listStart) +
           "</trackList>" + text.mid(outline.contentStart);
  }
  if (outline.listStart < 0) {
    // No list: one is added at the end of the root, before its end tag
    // (the last in the text).
    qsizetype at = text.lastIndexOf("</");
    while (at > 0 && isBlank(text[at - 1])) --at;
    if (at <= outline.rootEnd) {
      *why = QStringLiteral("it has no track list to add to");
      return QByteArray();
    }
    return text.left(at) + "\n  <trackList>" + elements + "\n  </trackList>" + text.mid(at);
  }
  if (outline.contentEnd < outline.contentStart) {
    *why = QStringLiteral("its track list could not be found");
    return QByteArray();
  }
  // After the list's last element; the blanks before its end tag stay.
  qsizetype at = outline.contentEnd;
  while (at > outline.contentStart && isBlank(text[at - 1])) --at;
  return text.left(at) + elements + text.mid(at);
}

// A chosen location in the text: where its content lies, and where the
// inside of its CDATA section lies when it is one (blanks around it aside).
struct LocationSpan {
  qsizetype start = -1;
  qsizetype end = -1;
  QString decoded;  // its text as the reader takes it
  qsizetype cdataStart = -1;
  qsizetype cdataEnd = -1;
};

// Where the text of each of the records' chosen location lies in `text`:
// the first "location" child of the track whose text is not blank, as
// the reader takes it. Offsets in UTF-16 units of the text; empty when one
// is not found.
QList<LocationSpan> locationSpans(const QString& text, const QList<qsizetype>& records) {
  QList<LocationSpan> spans;
  QXmlStreamReader xml(text);
  xml.setNamespaceProcessing(false);
  int depth = 0;
  bool inList = false, listSeen = false;
  qsizetype record = -1;
  bool wanted = false, taken = false;
  LocationSpan location;  // inside a location of a wanted track when start >= 0
  int sections = 0;       // its CDATA sections, and its other text not blank
  bool otherText = false;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      const QStringView name = xml.qualifiedName();
      if (depth == 2 && !listSeen && name == QLatin1String("trackList")) {
        inList = listSeen = true;
      } else if (inList && depth == 3) {
        ++record;
        wanted = records.contains(record) && name == QLatin1String("track");
        taken = false;
      } else if (inList && depth == 4 && wanted && !taken && name == QLatin1String("location")) {
        location = LocationSpan{};
        location.start = qsizetype(xml.characterOffset());
        sections = 0;
        otherText = false;
      }
    } else if (token == QXmlStreamReader::Characters && location.start >= 0 && depth == 4) {
      location.decoded += xml.text();
      if (xml.isCDATA()) {
        ++sections;
        const QLatin1String open("<![CDATA["), close("]]>");
        location.cdataEnd = qsizetype(xml.characterOffset()) - close.size();
        location.cdataStart = location.cdataEnd - xml.text().size();
        if (location.cdataStart < open.size() ||
            QStringView(text).mid(location.cdataStart - open.size(), open.size()) != open ||
            QStringView(text).mid(location.cdataEnd, close.size()) != close)
          otherText = true;  // not where it was thought to be: the whole is written anew
      } else if (!xml.text().trimmed().isEmpty()) {
        otherText = true;
      }
    } else if (token == QXmlStreamReader::EndElement) {
      if (location.start >= 0 && depth == 4) {
        const QLatin1String endTag("</location>");
        location.end = qsizetype(xml.characterOffset()) - endTag.size();
        if (!location.decoded.trimmed().isEmpty()) {
          if (location.end < location.start ||
              QStringView(text).mid(location.end, endTag.size()) != endTag)
            return {};
          if (sections != 1 || otherText) location.cdataStart = location.cdataEnd = -1;
          spans.append(location);
          taken = true;
        }
        location.start = -1;
      }
      if (inList && depth == 2) inList = false;
      --depth;
    }
  }
  if (xml.hasError() || spans.size() != records.size()) return {};
  return spans;
}

}  // namespace

QByteArray xspfBytesWithLocation(const QByteArray& bytes, const QList<qsizetype>& records,
                                 const QString& path, QString* why, const QString& relativeFolder) {
  // A file URL is ASCII: it is the same bytes in any encoding that keeps
  // ASCII as it is, and the text around it goes back as it came.
  bool ascii = true;
  for (const char c : bytes) ascii = ascii && uchar(c) < 0x80;
  if (!ascii && (playlistWideEncoding(bytes) || !isValidUtf8(bytes))) {
    *why = QStringLiteral("its encoding could not be kept");
    return QByteArray();
  }
  // A UTF-8 byte-order mark is kept; the text is read without it.
  const QByteArray mark = bytes.startsWith("\xEF\xBB\xBF") ? bytes.left(3) : QByteArray();
  QString text = QString::fromUtf8(bytes.mid(mark.size()));
  const QList<LocationSpan> spans = locationSpans(text, records);
  if (spans.isEmpty()) {
    *why = QStringLiteral("its locations could not be found");
    return QByteArray();
  }
  const QString url = playlistFileUrl(path);
  QString relative;
  if (!relativeFolder.isEmpty()) {
    const QString inFolder = QDir(relativeFolder).relativeFilePath(path);
    if (!QDir::isAbsolutePath(inFolder) && !inFolder.isEmpty())
      relative = QString::fromLatin1(QUrl::toPercentEncoding(inFolder, "/"));
  }
  // From the last: the offsets before stay where they are.
  for (qsizetype i = spans.size() - 1; i >= 0; --i) {
    // Its form is judged from the text the reader took (a CDATA section or
    // an escaped character is no relative reference), and a location in a
    // CDATA section is written inside it.
    const LocationSpan& span = spans[i];
    const QString old = span.decoded.trimmed();
    const bool wasRelative = !old.startsWith(u'/') && !hasUrlScheme(old);
    const QString written = wasRelative && !relative.isEmpty() ? relative : url;
    if (span.cdataStart >= 0)
      text.replace(span.cdataStart, span.cdataEnd - span.cdataStart, written);
    else
      text.replace(span.start, span.end - span.start, written);
  }
  return mark + text.toUtf8();
}

QByteArray xspfBytesWithTracks(const QByteArray& bytes, const QList<XSPFTrackTexts>& tracks,
                               QString* why) {
  const QByteArray elements = trackElements(tracks);
  const std::optional<QStringConverter::Encoding> marked = playlistWideEncoding(bytes);
  if (!marked) return withElements(bytes, elements, why);
  // UTF-16 or UTF-32: the same text in UTF-8 takes the elements, and goes
  // back to the file's encoding. Only text that comes back byte for byte
  // is kept so.
  QStringDecoder decode(*marked);  // the byte-order mark dropped, written again
  const QString text = decode.decode(bytes);
  QStringEncoder encode(*marked, QStringConverter::Flag::WriteBom);
  if (decode.hasError() || QByteArray(encode.encode(text)) != bytes || encode.hasError()) {
    *why = QStringLiteral("its text is not valid in the encoding its byte-order mark names");
    return QByteArray();
  }
  const QByteArray utf8 = withElements(text.toUtf8(), elements, why);
  if (utf8.isEmpty()) return QByteArray();
  QStringEncoder back(*marked, QStringConverter::Flag::WriteBom);
  return back.encode(QString::fromUtf8(utf8));
}

}  // namespace dj::dbase
