#include "library/playlistformats/xspfappend.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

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

}  // namespace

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
