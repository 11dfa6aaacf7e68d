#include "library/playlistformats/xspfformat.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "app/textformat.h"
#include "app/xmllimits.h"
#include "library/playlistformats/playlisttext.h"
#include "library/playlistformats/xspfoutline.h"

namespace dj::dbase {

namespace {

const char kNamespace[] = "http://xspf.org/ns/0/";
// Playlist-level content nested deeper than this is left out.
constexpr int kMaxHeadDepth = 64;

// The pieces the bytes go to the parser in: the parser holds one piece and
// what it decoded of it, never the whole file.
constexpr qint64 kPieceBytes = 64 << 10;

// Files from this size on have their track list parsed in pieces at once:
// up to kMaxThreads threads (one per processor) take the pieces in turn,
// kPiecesPerThread for each, so that a thread the machine runs late holds
// up little; each piece at least kMinPieceBytes.
constexpr qint64 kPiecesFromBytes = qint64(4) << 20;
constexpr qint64 kMinPieceBytes = qint64(1) << 20;
constexpr int kMaxThreads = 8;
constexpr int kPiecesPerThread = 4;
constexpr qint64 kMaxRecordBytesPerByte = 8;
// Track list children that name nothing kept at most.
constexpr qsizetype kMaxEmptyTracks = 10000;

// Put in place of the track list's content when its pieces are parsed
// apart: the parser of the rest must meet it first thing in the list.
const char kGapTarget[] = "orvato-track-list";

const QRegularExpression& declaredEncoding() {
  static const QRegularExpression declared("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']*)[\"']");
  return declared;
}

// Bytes that are no valid UTF-8 and name no encoding of their own are read
// as Windows-1252; everything else goes to the parser as bytes. `head` is
// the first bytes (256 are looked at).
bool readAsWindows1252(const QByteArray& head, bool validUtf8) {
  if (head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE") || head.startsWith("\xEF\xBB\xBF"))
    return false;
  const QRegularExpressionMatch match =
      declaredEncoding().match(QString::fromLatin1(head.left(256)));
  if (match.hasMatch() && match.captured(1).compare(QLatin1String("utf-8"), Qt::CaseInsensitive))
    return false;
  return !validUtf8;
}

// Whether the parser reads these bytes (valid UTF-8) as UTF-8 for certain:
// markup from the first byte (after a UTF-8 byte-order mark) and no other
// encoding declared.
bool plainUtf8(const QByteArray& head) {
  const QByteArray body = head.startsWith("\xEF\xBB\xBF") ? head.mid(3) : head;
  if (body.isEmpty() || body.left(4).contains('\0')) return false;
  const char first = body[0];
  if (first != '<' && first != ' ' && first != '\t' && first != '\n' && first != '\r') return false;
  const QRegularExpressionMatch match =
      declaredEncoding().match(QString::fromLatin1(head.left(256)));
  return !match.hasMatch() ||
         !match.captured(1).compare(QLatin1String("utf-8"), Qt::CaseInsensitive);
}

// Where the bytes come from: any part of them, from any thread.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes at `offset`: fewer at the end, none on an error.
  virtual QByteArray readAt(qint64 offset, qint64 size) const = 0;
};

class BytesSource final : public ByteSource {
 public:
  explicit BytesSource(const QByteArray& bytes) : m_bytes(bytes) {}
  QByteArray readAt(qint64 offset, qint64 size) const override { return m_bytes.mid(offset, size); }

 private:
  const QByteArray m_bytes;
};

// An open file, read by position: threads do not share a file offset.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : m_fd(fd) {}
  QByteArray readAt(qint64 offset, qint64 size) const override {
    QByteArray out(size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
      const ssize_t n = ::pread(m_fd, out.data() + got, size_t(size - got), offset + got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    out.truncate(got);
    return out;
  }

 private:
  int m_fd;
};

// What the parser is given, in order: ranges of the source, read in pieces,
// and bytes of our own.
struct Feed {
  qint64 from = 0;
  qint64 to = 0;
  QByteArray bytes;  // given as they are when not empty
};

// A QXmlStreamReader fed piece by piece as it asks for more. An error (such
// as bytes the declared encoding cannot decode) stops it in the piece where
// it is; the tokens before it are read.
class XmlPieces {
 public:
  XmlPieces(const ByteSource& in, QList<Feed> feeds, bool asWindows1252,
            const std::atomic<bool>* cancel = nullptr)
      : m_in(in),
        m_feeds(feeds),
        m_windows1252(asWindows1252),
        m_cancel(cancel),
        m_whole(std::move(feeds)),
        // No tree is built from the nesting (the head's copy stops at
        // kMaxHeadDepth): only the entities' growth is watched.
        m_limits(
            feedsSize(m_whole), [this] { return references(); }, INT_MAX) {
    xml.setNamespaceProcessing(false);
  }

  QXmlStreamReader xml;

  QXmlStreamReader::TokenType readNext() {
    for (;;) {
      const QXmlStreamReader::TokenType token = xml.readNext();
      if (token != QXmlStreamReader::Invalid && !m_limits.watch(xml)) {
        xml.raiseError(m_limits.why());
        return QXmlStreamReader::Invalid;
      }
      if (token != QXmlStreamReader::Invalid ||
          xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || !feed())
        return token;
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
  // The references to entities in what is fed, read through once more:
  // asked only of a document type that declares entities.
  qint64 references() const {
    qint64 count = 0;
    for (const Feed& feed : m_whole) {
      count += countEntityReferences(QByteArrayView(feed.bytes));
      for (qint64 at = feed.from; at < feed.to; at += kPieceBytes) {
        const QByteArray piece = m_in.readAt(at, qMin(kPieceBytes, feed.to - at));
        if (piece.isEmpty()) break;
        count += countEntityReferences(QByteArrayView(piece));
      }
    }
    return count;
  }
  static qint64 feedsSize(const QList<Feed>& feeds) {
    qint64 size = 0;
    for (const Feed& feed : feeds) size += feed.bytes.size() + qMax<qint64>(feed.to - feed.from, 0);
    return size;
  }
  // Gives the parser its next piece; false when there is none.
  bool feed() {
    if (m_cancel && m_cancel->load(std::memory_order_relaxed)) return false;
    for (; m_next < m_feeds.size(); ++m_next) {
      Feed& feed = m_feeds[m_next];
      if (!feed.bytes.isEmpty()) {
        xml.addData(feed.bytes);
        ++m_next;
        return true;
      }
      if (feed.from >= feed.to) continue;
      const QByteArray piece = m_in.readAt(feed.from, qMin(kPieceBytes, feed.to - feed.from));
      if (piece.isEmpty()) {
        // The file ends early: nothing after this is read.
        m_next = m_feeds.size();
        return false;
      }
      feed.from += piece.size();
      // One byte is one character in Windows-1252: each piece decodes on
      // its own.
      if (m_windows1252)
        xml.addData(windows1252(piece));
      else
        xml.addData(piece);
      return true;
    }
    return false;
  }

  const ByteSource& m_in;
  QList<Feed> m_feeds;
  qsizetype m_next = 0;
  bool m_windows1252;
  const std::atomic<bool>* m_cancel;
  const QList<Feed> m_whole;  // the feeds as given, for the references
  xml_limits m_limits;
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

// Locations are URI references (RFC 3986), resolved against the base URI
// of their track (XML Base): the playlist's own folder, or what the
// xml:base attributes on the way in (playlist, track list, track) make of
// it.
QUrl folderBase(const QString& folder) {
  if (folder.isEmpty()) return QUrl();
  return QUrl::fromLocalFile(folder.endsWith(u'/') ? folder : folder + u'/');
}

// The base within an element of these attributes.
QUrl withXmlBase(const QUrl& base, const QXmlStreamAttributes& attributes) {
  if (!attributes.hasAttribute(QLatin1String("xml:base"))) return base;
  QString reference = attributes.value(QLatin1String("xml:base")).toString().trimmed();
  reference.replace(u'\\', u'/');
  // A drive path ("C:/Music/") is no scheme "c".
  if (isLocalPath(reference) && !reference.startsWith(u'/')) reference.prepend("file:///");
  const QUrl url(reference, QUrl::TolerantMode);
  if (!url.isValid()) return base;
  return base.isEmpty() ? url : base.resolved(url);
}

// A base on this machine: a file URL of no host or "localhost", or none.
bool isLocalBase(const QUrl& base) {
  const QString scheme = base.scheme();
  return (scheme.isEmpty() || scheme == QLatin1String("file")) &&
         (base.host().isEmpty() ||
          !base.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive));
}

QString resolveXspfLocation(QString location, const QUrl& base) {
  location.replace(u'\\', u'/');
  // An absolute URI or a drive path needs no base; file URLs are decoded
  // once.
  if (hasUrlScheme(location) || (isLocalPath(location) && !location.startsWith(u'/')))
    return resolvePlaylistLocation(location, QString());
  if (isLocalBase(base) && !location.startsWith(QLatin1String("//"))) {
    // Resolved as a path, so that a "#" or "?" that a writer left in a
    // file name stays part of it.
    const QString path = percentDecodedPath(location);
    if (location.startsWith(u'/')) return path;
    const QString basePath = base.path(QUrl::FullyDecoded);
    return playlistPathIn(basePath.left(qMax(basePath.lastIndexOf(u'/'), 0)), path);
  }
  const QUrl resolved = base.resolved(QUrl(location, QUrl::TolerantMode));
  return resolvePlaylistLocation(resolved.toString(QUrl::FullyEncoded), QString());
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
    // A later element of the same name wins, but for "location": a player
    // plays the first it can, and the first is the one meant.
    if (name == QLatin1String("location")) {
      const QString text = firstText(reader);
      if (track.location.trimmed().isEmpty()) track.location = text;
    } else if (name == QLatin1String("title"))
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

// Reads the track list's children up to its end, giving keep(track, entry)
// one record each; keep returning false ends the reading. Records of
// nothing (an empty "track", one with an empty location, an element of
// another name) cost as much as any: past kMaxEmptyTracks of them the
// reading stops with an error, so that a file of millions of empty
// elements takes no more memory than a few thousand.
template <typename Keep>
void readTrackList(XmlPieces& reader, const QUrl& base, Keep&& keep) {
  TextPool pool;
  qsizetype empty = 0;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) return;
    if (token != QXmlStreamReader::StartElement) continue;
    XSPFTrackTexts track;
    PlaylistEntry entry;
    if (reader.xml.qualifiedName() == QLatin1String("track")) {
      const QUrl trackBase = withXmlBase(base, reader.xml.attributes());
      readTrack(reader, track);
      if (reader.xml.hasError()) break;  // a track cut short is not kept
      const QString location = track.location.trimmed();
      if (!location.isEmpty()) entry.path = resolveXspfLocation(location, trackBase);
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
    if (entry.path.isEmpty() && track == XSPFTrackTexts() && ++empty > kMaxEmptyTracks) {
      reader.xml.raiseError(
          QStringLiteral("the track list holds more than %1 tracks that name nothing")
              .arg(kMaxEmptyTracks));
      return;
    }
    if (!keep(std::move(track), std::move(entry))) return;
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

// Reads the document (the root and what it holds) into `content`. With
// `gap`, the track list's content was left out for reading apart and
// kGapTarget put in its place: the list must hold just that, and false
// says it did not (the content is then of no use).
bool readDocument(XmlPieces& reader, XSPFContent& content, const QString& folder, bool gap,
                  qsizetype tracksExpected) {
  while (!reader.atEnd() && !reader.xml.isStartElement()) reader.readNext();
  if (!reader.xml.isStartElement()) return !gap;
  QDomElement root = content.head.createElement(reader.xml.qualifiedName().toString());
  for (const QXmlStreamNamespaceDeclaration& ns : reader.xml.namespaceDeclarations())
    root.setAttribute(
        ns.prefix().isEmpty() ? QStringLiteral("xmlns") : "xmlns:" + ns.prefix().toString(),
        ns.namespaceUri().toString());
  for (const QXmlStreamAttribute& attribute : reader.xml.attributes())
    root.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
  content.head.appendChild(root);
  const QUrl base = withXmlBase(folderBase(folder), reader.xml.attributes());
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
        if (gap) {
          if (reader.readNext() != QXmlStreamReader::ProcessingInstruction ||
              reader.xml.processingInstructionTarget() != QLatin1String(kGapTarget) ||
              reader.readNext() != QXmlStreamReader::EndElement)
            return false;
        } else {
          content.tracks.reserve(tracksExpected);
          content.entries.reserve(tracksExpected);
          const QUrl listBase = withXmlBase(base, reader.xml.attributes());
          readTrackList(reader, listBase, [&](XSPFTrackTexts&& track, PlaylistEntry&& entry) {
            content.tracks << std::move(track);
            content.entries << std::move(entry);
            return true;
          });
        }
      } else {
        copyElement(reader, content.head, root, 1);
      }
    }
  }
  // Only the end of the document or an error remains.
  while (!reader.atEnd()) reader.readNext();
  content.complete = !reader.xml.hasError();
  if (!content.complete) content.why = reader.xml.errorString();
  return !gap || haveTrackList;
}

// Asks for the memory of a large array yet to be written to come in large
// pages: writing it first is then a few faults rather than one per 4 KiB.
void largePages(void* data, qsizetype bytes) {
  constexpr quintptr kPage = 4096;
  const quintptr from = (quintptr(data) + kPage - 1) & ~(kPage - 1);
  const quintptr to = (quintptr(data) + quintptr(bytes)) & ~(kPage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// A part of the track list's content, cut before one of its elements.
struct ListPiece {
  qint64 from;
  qint64 to;
  qsizetype first;  // the index of its first record
  qsizetype count;  // its records, as the outline counted them
};

// Reads the track list's content in pieces at once, each inside the root's
// and the list's start tags as the file has them (so in the same
// namespaces), while this thread reads the rest with the content left out.
// Only a reading that holds all the way is used: every piece whole, with
// the records counted, and the list found where the outline put it. False
// for anything else; the whole is then to be read in one go.
bool readInPieces(const ByteSource& in, qint64 size, const QString& folder,
                  const XspfOutline& outline, const QList<ListPiece>& pieces,
                  XSPFContent& content) {
  const QByteArray rootTag = in.readAt(outline.rootStart, outline.rootEnd - outline.rootStart);
  const QByteArray listTag = in.readAt(outline.listStart, outline.contentStart - outline.listStart);
  qsizetype nameEnd = 1;
  while (nameEnd < rootTag.size() && !QByteArrayView(" \t\r\n/>").contains(rootTag[nameEnd]))
    ++nameEnd;
  const QByteArray wrapStart = rootTag + listTag;
  const QByteArray wrapEnd = "</trackList></" + rootTag.mid(1, nameEnd - 1) + '>';

  const qsizetype count = pieces.last().first + pieces.last().count;
  QList<XSPFTrackTexts> tracks;
  PlaylistEntries entries;
  tracks.reserve(count);
  entries.reserve(count);
  largePages(tracks.data(), count * qsizetype(sizeof(XSPFTrackTexts)));
  largePages(entries.data(), count * qsizetype(sizeof(PlaylistEntry)));
  tracks.resize(count);
  entries.resize(count);
  XSPFTrackTexts* const trackSlots = tracks.data();
  PlaylistEntry* const entrySlots = entries.data();
  std::atomic<bool> failed = false;

  const auto readPiece = [&](const ListPiece& piece) {
    XmlPieces reader(in, {{0, 0, wrapStart}, {piece.from, piece.to, {}}, {0, 0, wrapEnd}}, false,
                     &failed);
    QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartDocument) token = reader.readNext();
    bool ok = token == QXmlStreamReader::StartElement;
    QUrl base;
    if (ok) base = withXmlBase(folderBase(folder), reader.xml.attributes());
    ok = ok && reader.readNext() == QXmlStreamReader::StartElement &&
         reader.xml.qualifiedName() == QLatin1String("trackList");
    qsizetype kept = 0;
    if (ok) {
      base = withXmlBase(base, reader.xml.attributes());
      readTrackList(reader, base, [&](XSPFTrackTexts&& track, PlaylistEntry&& entry) {
        if (kept == piece.count) return false;
        trackSlots[piece.first + kept] = std::move(track);
        entrySlots[piece.first + kept] = std::move(entry);
        ++kept;
        return true;
      });
      // The piece ends the list the wrapping opened, and nothing else.
      ok = reader.xml.isEndElement() && kept == piece.count &&
           reader.readNext() == QXmlStreamReader::EndElement &&
           reader.readNext() == QXmlStreamReader::EndDocument && !reader.xml.hasError();
    }
    if (!ok) failed = true;
  };

  // The threads take the pieces in turn; this thread reads the rest
  // meanwhile.
  std::atomic<qsizetype> nextPiece = 0;
  const auto readPieces = [&] {
    for (qsizetype k = nextPiece++; k < pieces.size() && !failed; k = nextPiece++)
      readPiece(pieces[k]);
  };
  std::vector<std::thread> threads;
  try {
    const int threadCount =
        int(qMin(qsizetype(qMin(QThread::idealThreadCount(), kMaxThreads)), pieces.size()));
    threads.reserve(size_t(threadCount));
    for (int k = 0; k < threadCount; ++k) threads.emplace_back(readPieces);
  } catch (const std::system_error&) {
    failed = true;  // no threads to be had: read in one go
  }
  if (!failed) {
    XmlPieces reader(in,
                     {{0, outline.contentStart, {}},
                      {0, 0, QByteArray("<?") + kGapTarget + "?>"},
                      {outline.contentEnd, size, {}}},
                     false, &failed);
    if (!readDocument(reader, content, folder, true, 0) || !content.complete) failed = true;
  }
  for (std::thread& thread : threads) thread.join();
  if (failed) return false;
  // The pieces count the records of nothing each on their own: past the
  // limit in all, the reading in one go stops where it is passed.
  qsizetype empty = 0;
  for (qsizetype i = 0; i < count; ++i)
    if (entrySlots[i].path.isEmpty() && trackSlots[i] == XSPFTrackTexts() &&
        ++empty > kMaxEmptyTracks)
      return false;
  content.tracks = std::move(tracks);
  content.entries = std::move(entries);
  return true;
}

// The content of `size` bytes of `in`: a first pass decides the encoding
// (and for a large file, where its track list can be cut), a second one
// parses. `cuts` asks for the track list to be cut there (each moved on to
// the next "<") whatever the size; `piecesRead` tells how many pieces it
// was read in apart, 0 when it was read in one go.
XSPFContent parseXspfFrom(const ByteSource& in, qint64 size, const QString& folder,
                          const QList<qint64>* cuts = nullptr, int* piecesRead = nullptr) {
  if (piecesRead) *piecesRead = 0;
  std::optional<XspfOutline> outline;
  if (cuts) {
    QList<qint64> targets;
    for (const qint64 cut : *cuts) {
      for (qint64 at = qMax(cut, qint64(0)); at < size; at += kPieceBytes) {
        const QByteArray bytes = in.readAt(at, kPieceBytes);
        const qsizetype open = bytes.indexOf('<');
        if (bytes.isEmpty() || open >= 0) {
          if (open >= 0) targets << at + open;
          break;
        }
      }
    }
    std::sort(targets.begin(), targets.end());
    outline.emplace(targets, false);
  } else if (size >= kPiecesFromBytes) {
    const int threads = qMin(QThread::idealThreadCount(), kMaxThreads);
    const int count =
        threads < 2
            ? 1
            : int(qBound(qint64(1), size / kMinPieceBytes, qint64(threads * kPiecesPerThread)));
    QList<qint64> targets;
    for (int k = 1; k < count; ++k) targets << size * k / count;
    outline.emplace(targets, true);
  }

  QByteArray head;
  Utf8Check utf8;
  for (qint64 at = 0; at < size;) {
    const QByteArray piece = in.readAt(at, qMin(kPieceBytes, size - at));
    if (piece.isEmpty()) break;
    if (head.isEmpty()) head = piece.left(256);
    utf8.add(piece);
    if (!utf8.valid()) break;
    if (outline) outline->add(piece.constData(), piece.size(), at);
    at += piece.size();
  }
  const bool asWindows1252 = readAsWindows1252(head, utf8.valid());
  // The records are made ahead only when they take no more than a few
  // times the file's size: a list of millions of empty elements is read
  // record by record, and stops where the parse does.
  const bool listFound =
      outline && outline->haveTrackList() &&
      outline->children * qint64(sizeof(XSPFTrackTexts) + sizeof(PlaylistEntry)) <=
          kMaxRecordBytesPerByte * qMax(size, kPiecesFromBytes);

  if (listFound && utf8.valid() && plainUtf8(head)) {
    QList<ListPiece> pieces;
    qint64 from = outline->contentStart;
    qsizetype first = 0;
    for (const XspfOutline::Cut& cut : outline->cuts()) {
      if (cut.offset <= from || cut.offset >= outline->contentEnd) continue;
      pieces.append({from, cut.offset, first, qsizetype(cut.childrenBefore - first)});
      from = cut.offset;
      first = cut.childrenBefore;
    }
    pieces.append({from, outline->contentEnd, first, qsizetype(outline->children - first)});
    if (pieces.size() > 1) {
      XSPFContent content;
      if (readInPieces(in, size, folder, *outline, pieces, content)) {
        if (piecesRead) *piecesRead = int(pieces.size());
        return content;
      }
    }
  }

  XSPFContent content;
  XmlPieces reader(in, {{0, size, {}}}, asWindows1252);
  readDocument(reader, content, folder, false, listFound ? qsizetype(outline->children) : 0);
  content.tracks.squeeze();
  content.entries.squeeze();
  return content;
}

}  // namespace

XSPFContent parseXspf(const QByteArray& bytes, const QString& folder) {
  return parseXspfFrom(BytesSource(bytes), bytes.size(), folder);
}

XSPFContent parseXspfInPieces(const QByteArray& bytes, const QString& folder,
                              const QList<qint64>* cuts, int* pieces) {
  return parseXspfFrom(BytesSource(bytes), bytes.size(), folder, cuts, pieces);
}

XSPFContent readXspf(const QFileInfo& file) {
  QFile in;
  qint64 size = 0;
  if (!openPlaylistFile(file, in, size)) return XSPFContent();
  XSPFContent content = parseXspfFrom(FileSource(in.handle()), size, playlistFolder(file));
  if (!content.complete && size > 0)
    qWarning().noquote() << "Playlist file" << file.absoluteFilePath()
                         << "is not read in full:" << content.why;
  return content;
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
