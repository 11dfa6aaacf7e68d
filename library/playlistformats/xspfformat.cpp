#include "library/playlistformats/xspfformat.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <climits>

#include "app/textformat.h"
#include "library/playlistformats/playlisttext.h"

namespace dj::dbase {

namespace {

const char kNamespace[] = "http://xspf.org/ns/0/";
// Playlist-level content nested deeper than this is left out.
constexpr int kMaxHeadDepth = 64;

// The pieces the bytes go to the parser in: the parser holds one piece and
// what it decoded of it, never the whole file.
constexpr qint64 kPieceBytes = 64 << 10;

// Bytes that are no valid UTF-8 and name no encoding of their own are read
// as Windows-1252; everything else goes to the parser as bytes. `head` is
// the first bytes (256 are looked at).
bool readAsWindows1252(const QByteArray& head, bool validUtf8) {
  if (head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE") || head.startsWith("\xEF\xBB\xBF"))
    return false;
  static const QRegularExpression declared("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']*)[\"']");
  const QRegularExpressionMatch match = declared.match(QString::fromLatin1(head.left(256)));
  if (match.hasMatch() && match.captured(1).compare(QLatin1String("utf-8"), Qt::CaseInsensitive))
    return false;
  return !validUtf8;
}

// A QXmlStreamReader fed from a device piece by piece as it asks for more.
// An error (such as bytes the declared encoding cannot decode) stops it in
// the piece where it is; the tokens before it are read.
class XmlPieces {
 public:
  XmlPieces(QIODevice& in, qint64 size, bool asWindows1252)
      : m_in(in), m_left(size), m_windows1252(asWindows1252) {
    xml.setNamespaceProcessing(false);
  }

  QXmlStreamReader xml;

  QXmlStreamReader::TokenType readNext() {
    for (;;) {
      const QXmlStreamReader::TokenType token = xml.readNext();
      if (token != QXmlStreamReader::Invalid ||
          xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_left <= 0)
        return token;
      const QByteArray piece = m_in.read(qMin(kPieceBytes, m_left));
      if (piece.isEmpty()) {
        m_left = 0;
        return token;
      }
      m_left -= piece.size();
      // One byte is one character in Windows-1252: each piece decodes on its
      // own.
      if (m_windows1252)
        xml.addData(windows1252(piece));
      else
        xml.addData(piece);
    }
  }
  // Leaves the element just entered, as QXmlStreamReader's own does.
  void skipCurrentElement() {
    int depth = 1;
    while (depth > 0 && readNext() != QXmlStreamReader::Invalid) {
      if (xml.isEndElement())
        --depth;
      else if (xml.isStartElement())
        ++depth;
    }
  }
  bool atEnd() const { return xml.atEnd(); }

 private:
  QIODevice& m_in;
  qint64 m_left;
  bool m_windows1252;
};

// The text of the element the reader has just entered: its first child
// when that is text (entity references and CDATA joined in); the reader is
// left on the element's end.
QString firstText(XmlPieces& reader) {
  QString text;
  bool first = true;
  int depth = 1;
  while (depth > 0 && !reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::Characters:
        if (first) text += reader.xml.text();
        break;
      case QXmlStreamReader::StartElement:
        first = false;
        ++depth;
        break;
      case QXmlStreamReader::EndElement:
        --depth;
        break;
      case QXmlStreamReader::Comment:
      case QXmlStreamReader::ProcessingInstruction:
        first = false;
        break;
      default:
        break;
    }
  }
  return text;
}

// Copies the element the reader has just entered into parent.
void copyElement(XmlPieces& reader, QDomDocument& document, QDomNode parent, int depth) {
  QDomElement element = document.createElement(reader.xml.qualifiedName().toString());
  for (const QXmlStreamNamespaceDeclaration& ns : reader.xml.namespaceDeclarations())
    element.setAttribute(
        ns.prefix().isEmpty() ? QStringLiteral("xmlns") : "xmlns:" + ns.prefix().toString(),
        ns.namespaceUri().toString());
  for (const QXmlStreamAttribute& attribute : reader.xml.attributes())
    element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
  parent.appendChild(element);
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement:
        if (depth >= kMaxHeadDepth)
          reader.skipCurrentElement();
        else
          copyElement(reader, document, element, depth + 1);
        break;
      case QXmlStreamReader::Characters:
        if (!reader.xml.isWhitespace())
          element.appendChild(
              reader.xml.isCDATA()
                  ? QDomNode(document.createCDATASection(reader.xml.text().toString()))
                  : QDomNode(document.createTextNode(reader.xml.text().toString())));
        break;
      case QXmlStreamReader::EndElement:
        return;
      default:
        break;
    }
  }
}

void readTrack(XmlPieces& reader, XSPFTrackTexts& track) {
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) return;
    if (token != QXmlStreamReader::StartElement) continue;
    const QStringView name = reader.xml.qualifiedName();
    const auto number = [](const QString& text) {
      bool ok = false;
      const qint64 value = text.trimmed().toLongLong(&ok);
      return ok ? value : 0;
    };
    // A later element of the same name wins.
    if (name == QLatin1String("location"))
      track.location = firstText(reader);
    else if (name == QLatin1String("title"))
      track.title = firstText(reader);
    else if (name == QLatin1String("creator"))
      track.creator = firstText(reader);
    else if (name == QLatin1String("duration"))
      track.durationMs = number(firstText(reader));
    else if (name == QLatin1String("annotation"))
      track.annotation = firstText(reader);
    else if (name == QLatin1String("album"))
      track.album = firstText(reader);
    else if (name == QLatin1String("trackNum"))
      track.trackNum = int(qBound(qint64(INT_MIN), number(firstText(reader)), qint64(INT_MAX)));
    else if (name == QLatin1String("identifier"))
      track.identifier = firstText(reader);
    else if (name == QLatin1String("info"))
      track.info = firstText(reader);
    else if (name == QLatin1String("image"))
      track.image = firstText(reader);
    else if (name == QLatin1String("link"))
      track.link = firstText(reader);
    else
      reader.skipCurrentElement();
  }
}

// One copy of each text that repeats across tracks (artists, albums).
class TextPool {
 public:
  QString intern(const QString& text) {
    if (text.isEmpty()) return text;
    const auto found = m_texts.constFind(text);
    if (found != m_texts.cend()) return *found;
    m_texts.insert(text);
    return text;
  }

 private:
  QSet<QString> m_texts;
};

void readTrackList(XmlPieces& reader, XSPFContent& content, const QString& folder) {
  TextPool pool;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) return;
    if (token != QXmlStreamReader::StartElement) continue;
    XSPFTrackTexts track;
    PlaylistEntry entry;
    if (reader.xml.qualifiedName() == QLatin1String("track")) {
      readTrack(reader, track);
      if (reader.xml.hasError()) break;  // a track cut short is not kept
      const QString location = track.location.trimmed();
      if (!location.isEmpty()) entry.path = resolvePlaylistLocation(location, folder);
      // The entry holds the location, resolved.
      track.location.clear();
      track.creator = pool.intern(track.creator);
      track.annotation = pool.intern(track.annotation);
      track.album = pool.intern(track.album);
      entry.title = track.title;
      entry.seconds =
          track.durationMs > 0 ? int(qMin(track.durationMs / 1000, qint64(INT_MAX))) : 0;
    } else {
      reader.skipCurrentElement();
      if (reader.xml.hasError()) break;
    }
    content.tracks << std::move(track);
    content.entries << std::move(entry);
  }
}

// Characters XML 1.0 cannot carry.
QString xmlText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const char16_t u = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      out += c;
      out += text[++i];
      continue;
    }
    if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || c.isSurrogate() || u == 0xFFFE ||
        u == 0xFFFF)
      continue;
    out += c;
  }
  return out;
}

void writeNode(QXmlStreamWriter& writer, const QDomNode& node, bool root) {
  if (node.isElement()) {
    const QDomElement element = node.toElement();
    writer.writeStartElement(element.tagName());
    const QDomNamedNodeMap map = element.attributes();
    QList<std::pair<QString, QString>> attributes;
    for (int i = 0; i < map.count(); ++i) {
      const QDomAttr attribute = map.item(i).toAttr();
      attributes.append({attribute.name(), attribute.value()});
    }
    // The document keeps attributes unordered; the file lists the root's
    // "version" and "xmlns" first, then the others by name.
    const auto rank = [root](const QString& name) {
      if (root && name == QLatin1String("version")) return 0;
      if (root && name == QLatin1String("xmlns")) return 1;
      return 2;
    };
    std::sort(attributes.begin(), attributes.end(), [&](const auto& a, const auto& b) {
      return std::pair(rank(a.first), a.first) < std::pair(rank(b.first), b.first);
    });
    for (const auto& [name, value] : attributes) writer.writeAttribute(name, xmlText(value));
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
      writeNode(writer, child, false);
    writer.writeEndElement();
  } else if (node.isCDATASection()) {
    // "]]>" cannot stand in a CDATA section; as text it is escaped.
    writer.writeCharacters(xmlText(node.nodeValue()));
  } else if (node.isText()) {
    writer.writeCharacters(xmlText(node.nodeValue()));
  }
}

}  // namespace

namespace {

// The content of `size` bytes from a seekable device at its start: a first
// pass decides the encoding, a second one parses.
XSPFContent parseXspfFrom(QIODevice& in, qint64 size, const QString& folder) {
  XSPFContent content;
  QByteArray head;
  Utf8Check utf8;
  for (qint64 left = size; left > 0;) {
    const QByteArray piece = in.read(qMin(kPieceBytes, left));
    if (piece.isEmpty()) break;
    left -= piece.size();
    if (head.isEmpty()) head = piece.left(256);
    utf8.add(piece);
    if (!utf8.valid()) break;
  }
  if (!in.seek(0)) return content;
  XmlPieces reader(in, size, readAsWindows1252(head, utf8.valid()));
  while (!reader.atEnd() && !reader.xml.isStartElement()) reader.readNext();
  if (!reader.xml.isStartElement()) return content;
  QDomElement root = content.head.createElement(reader.xml.qualifiedName().toString());
  for (const QXmlStreamNamespaceDeclaration& ns : reader.xml.namespaceDeclarations())
    root.setAttribute(
        ns.prefix().isEmpty() ? QStringLiteral("xmlns") : "xmlns:" + ns.prefix().toString(),
        ns.namespaceUri().toString());
  for (const QXmlStreamAttribute& attribute : reader.xml.attributes())
    root.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
  content.head.appendChild(root);
  bool haveTrackList = false;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) break;
    if (token == QXmlStreamReader::Characters && !reader.xml.isWhitespace()) {
      root.appendChild(content.head.createTextNode(reader.xml.text().toString()));
    } else if (token == QXmlStreamReader::StartElement) {
      if (!haveTrackList && reader.xml.qualifiedName() == QLatin1String("trackList")) {
        haveTrackList = true;
        root.appendChild(content.head.createElement(QStringLiteral("trackList")));
        readTrackList(reader, content, folder);
      } else {
        copyElement(reader, content.head, root, 1);
      }
    }
  }
  // Only the end of the document or an error remains.
  while (!reader.atEnd()) reader.readNext();
  content.tracks.squeeze();
  content.entries.squeeze();
  content.complete = !reader.xml.hasError();
  return content;
}

}  // namespace

XSPFContent parseXspf(const QByteArray& bytes, const QString& folder) {
  QBuffer in;
  in.setData(bytes);
  in.open(QIODevice::ReadOnly);
  return parseXspfFrom(in, bytes.size(), folder);
}

XSPFContent readXspf(const QFileInfo& file) {
  QFile in;
  qint64 size = 0;
  if (!openPlaylistFile(file, in, size)) return XSPFContent();
  return parseXspfFrom(in, size, playlistFolder(file));
}

QDomDocument newXspfDocument() {
  QDomDocument document;
  QDomElement root = document.createElement(QStringLiteral("playlist"));
  root.setAttribute(QStringLiteral("version"), 1);
  root.setAttribute(QStringLiteral("xmlns"), QString::fromLatin1(kNamespace));
  root.appendChild(document.createElement(QStringLiteral("trackList")));
  document.appendChild(root);
  return document;
}

void setXspfTrackList(QDomDocument& document, const QList<XSPFTrackTexts>& tracks) {
  QDomElement root = document.documentElement();
  if (root.isNull()) return;
  QDomElement list = document.createElement(QStringLiteral("trackList"));
  for (const XSPFTrackTexts& track : tracks) {
    QDomElement element = document.createElement(QStringLiteral("track"));
    const auto add = [&](const char* name, const QString& text) {
      if (text.isEmpty()) return;
      QDomElement child = document.createElement(QString::fromLatin1(name));
      child.appendChild(document.createTextNode(text));
      element.appendChild(child);
    };
    if (!track.location.isEmpty()) {
      const bool local = isLocalPath(track.location);
      add("location", local ? playlistFileUrl(track.location)
                            : playlistLineLocation(track.location, QString()));
    }
    add("identifier", track.identifier);
    add("title", track.title);
    add("creator", track.creator);
    add("annotation", track.annotation);
    add("info", track.info);
    add("image", track.image);
    add("album", track.album);
    if (track.trackNum != -1) add("trackNum", QString::number(track.trackNum));
    if (track.durationMs != -1) add("duration", QString::number(track.durationMs));
    add("link", track.link);
    list.appendChild(element);
  }
  const QDomNode old = root.namedItem(QStringLiteral("trackList"));
  if (old.isNull())
    root.appendChild(list);
  else
    root.replaceChild(list, old);
}

QByteArray xspfBytes(const QDomDocument& document) {
  QByteArray bytes;
  QXmlStreamWriter writer(&bytes);
  writer.setAutoFormatting(true);
  writer.setAutoFormattingIndent(2);
  for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling())
    if (node.isElement()) writeNode(writer, node, true);
  // The writer starts each element on a line of its own, the first too.
  while (bytes.startsWith('\n')) bytes.remove(0, 1);
  if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += '\n';
  return bytes;
}

}  // namespace dj::dbase
