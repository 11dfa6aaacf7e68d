/*
 * Keeps an XSPF playlist as a DOM document for its root elements, with the entries held beside it
 * in one of two forms. Entries that were read or passed in as records stay records, with their
 * texts in a second list that must match them index by index; Track objects are made from them on
 * the first call of tracks(). Once tracks are given or the list is edited, m_tracksHeld is set and
 * the track list leads instead. Saving rebuilds the trackList element from whichever form leads,
 * then writes the document. The root getters and setters work on the DOM directly.
 */
#include "browser/models/xspfplaylist.h"

#include "app/tracescope.h"
#include "library/playlistformats/playlisttext.h"
#include "library/playlistpaths.h"

namespace dj::dbase {

namespace {

// The text of an element: its first child when that is text.
QString elementText(const QDomNode& element) {
  // A missing element arrives as a null node, whose first child is null as well, so the result is
  // then an empty text.
  const QDomNode child = element.firstChild();
  return child.isText() ? child.nodeValue() : QString();
}

// Text that is no integer, or one beyond the range of int such as "3000000000", gives 0.
int intOf(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : 0;
}

}  // namespace

XSPFPlaylist::XSPFPlaylist(const QFileInfo& file) : m_fileInfo(file) {
  TraceScope trace("dj::dbase::XSPFPlaylist::XSPFPlaylist");
  readContent(readXspf(file));
}

// Starts from a new document and leaves its trackList to savePlaylist or an edit. tracksLoaded
// makes tracks() return the given list as it is; m_tracksHeld makes entryRecords() and
// savePlaylist() use it in place of the records.
XSPFPlaylist::XSPFPlaylist(const TrackList& tracks)
    : QDomDocument(newXspfDocument()),
      tracksLoaded(true),
      m_heldTracks(tracks),
      m_tracksHeld(true) {
  TraceScope trace("dj::dbase::XSPFPlaylist::XSPFPlaylist");
}

XSPFPlaylist::XSPFPlaylist(const QFileInfo& file, const PlaylistEntries& records)
    : QDomDocument(newXspfDocument()), m_fileInfo(file), m_records(records) {
  TraceScope trace("dj::dbase::XSPFPlaylist::XSPFPlaylist");
  // Adds one text per record, in the same order: tracks(), trackList() and savePlaylist() pair the
  // two lists by index.
  for (const PlaylistEntry& entry : records) {
    XSPFTrackTexts texts;
    texts.location = entry.path;
    texts.title = entry.title;
    // Widened before multiplying, as the product passes the int range from 2147484 seconds on. A
    // length of 0 or less leaves durationMs unset.
    if (entry.seconds > 0) texts.durationMs = qint64(entry.seconds) * 1000;
    m_trackTexts << texts;
  }
}

void XSPFPlaylist::readContent(XSPFContent content) {
  // The qualified call replaces only the document part of this object; the entry lists are taken
  // over separately below.
  QDomDocument::operator=(content.head);
  m_trackTexts = std::move(content.tracks);
  m_records = std::move(content.entries);
}

// Replaces whatever the playlist held, even when the parser reports the content as incomplete; the
// result only passes that report on. The folder of m_fileInfo goes to the parser, so the file must
// be set before this is called.
bool XSPFPlaylist::loadXSPF(QTextStream& stream) {
  TraceScope trace("dj::dbase::XSPFPlaylist::loadXSPF");
  XSPFContent content = parseXspf(stream.readAll().toUtf8(), playlistFolder(m_fileInfo));
  // Read before content is moved from.
  const bool complete = content.complete;
  readContent(std::move(content));
  // Tracks built or given earlier belong to the old content. With both flags cleared the new
  // records lead, and tracks() builds afresh.
  m_heldTracks.clear();
  tracksLoaded = m_tracksHeld = false;
  return complete;
}

// namedItem looks at direct children of the root only, so the title of a track is not taken for
// that of the playlist.
QString XSPFPlaylist::rootText(const char* element) const {
  return elementText(documentElement().namedItem(QString::fromLatin1(element)));
}

QString XSPFPlaylist::title() const { return rootText("title"); }

QString XSPFPlaylist::description() const {
  const QString text = annotation();
  return text.isEmpty() ? QStringLiteral("xspf") : text;
}

void XSPFPlaylist::setName(const QString& text) {
  TraceScope trace("dj::dbase::XSPFPlaylist::setName");
  setTitle(text);
}

// Held tracks are turned into records anew on each call, so edits show up here; otherwise the
// records are returned without making any Track.
PlaylistEntries XSPFPlaylist::entryRecords() {
  if (m_tracksHeld) return playlistEntriesOf(m_heldTracks);
  return m_records;
}

QStringList XSPFPlaylist::entries() {
  m_entryPaths = localPaths(entryRecords());
  return m_entryPaths;
}

// Builds the tracks once and then returns the same list. m_tracksHeld stays unset: reading alone
// leaves the records in the lead, so a later save still writes entries that gave no track.
TrackList XSPFPlaylist::tracks() {
  if (tracksLoaded) return m_heldTracks;
  tracksLoaded = true;
  m_heldTracks.clear();
  for (qsizetype i = 0; i < m_records.size(); ++i) {
    // Converted one by one to keep i valid for m_trackTexts. If record 1 of 0 to 2 gives no track,
    // record 2 still gets texts 2; in a list converted as a whole it would have moved up to 1.
    const TrackList one = tracksOf({m_records[i]});
    if (one.isEmpty()) continue;
    const XSPFTrackTexts& texts = m_trackTexts[i];
    if (!texts.creator.isEmpty()) one[0]->setText(ColumnArtist, texts.creator);
    if (!texts.annotation.isEmpty()) one[0]->setText(ColumnComment, texts.annotation);
    if (!texts.album.isEmpty()) one[0]->setText(ColumnAlbum, texts.album);
    // -1 stands for no number in the file; a 0 is passed on.
    if (texts.trackNum != -1) one[0]->setText(ColumnTracknumber, QString::number(texts.trackNum));
    m_heldTracks << one[0];
  }
  return m_heldTracks;
}

// A negative position appends and a large one is cut to the end: with three tracks, -1 and 10 both
// give 3. The first edit moves the playlist from records to tracks, so from then on the list holds
// only entries that gave a track.
void XSPFPlaylist::insertTrack(TrackPtr track, int position) {
  TrackList list = tracks();
  const int place = position < 0 ? int(list.size()) : qMin(position, int(list.size()));
  list.insert(place, track);
  setTrackList(list);
  m_heldTracks = list;
  m_tracksHeld = true;
}

// Works as insertTrack does: the changed copy goes into the document and is then stored as the
// leading list.
void XSPFPlaylist::removeTrack(int index) {
  TrackList list = tracks();
  if (index < 0 || index > list.size()) return;
  if (index < list.size()) list.removeAt(index);
  setTrackList(list);
  m_heldTracks = list;
  m_tracksHeld = true;
}

bool XSPFPlaylist::isWritable() const {
  // Written as a new file in place of the old one: the folder must allow
  // that, and an existing file must not be read-only.
  return QFileInfo(m_fileInfo.path()).isWritable() &&
         (!m_fileInfo.exists() || m_fileInfo.isWritable());
}

// Reads the trackList element when it has children, else the records. Numbers that cannot be
// parsed from an element come out as 0.
QList<XSPFTrack> XSPFPlaylist::trackList() const {
  TraceScope trace("dj::dbase::XSPFPlaylist::trackList");
  QList<XSPFTrack> out;
  const QDomNode list = documentElement().namedItem(QStringLiteral("trackList"));
  if (list.hasChildNodes()) {
    for (QDomNode node = list.firstChild(); !node.isNull(); node = node.nextSibling()) {
      XSPFTrack track;
      if (node.nodeName() == QLatin1String("track")) {
        for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
          const QString name = child.nodeName();
          const QString text = elementText(child);
          // The first location is the one meant; a later element of
          // another name wins.
          if (name == QLatin1String("location")) {
            if (track.location.filePath().isEmpty()) track.location = QFileInfo(text);
          } else if (name == QLatin1String("title"))
            track.title = text;
          else if (name == QLatin1String("creator"))
            track.creator = text;
          else if (name == QLatin1String("duration"))
            track.duration = intOf(text);
          else if (name == QLatin1String("annotation"))
            track.annotation = text;
          else if (name == QLatin1String("album"))
            track.album = text;
          else if (name == QLatin1String("trackNum"))
            track.trackNum = intOf(text);
          else if (name == QLatin1String("identifier"))
            track.identifier = text;
          else if (name == QLatin1String("info"))
            track.info = QFileInfo(text);
          else if (name == QLatin1String("image"))
            track.image = QFileInfo(text);
          else if (name == QLatin1String("link"))
            track.link = QFileInfo(text);
        }
      }
      out << track;
    }
    return out;
  }
  // Tracks read from a file are records, not elements.
  for (qsizetype i = 0; i < m_trackTexts.size(); ++i) {
    const XSPFTrackTexts& texts = m_trackTexts[i];
    XSPFTrack track;
    // The path of the record, not texts.location, which may still be relative as read.
    track.location = QFileInfo(m_records[i].path);
    track.identifier = texts.identifier;
    track.title = texts.title;
    track.creator = texts.creator;
    track.annotation = texts.annotation;
    track.info = QFileInfo(texts.info);
    track.image = QFileInfo(texts.image);
    track.album = texts.album;
    if (texts.trackNum != -1) track.trackNum = texts.trackNum;
    // Milliseconds are kept in 64 bits but returned as int, so a longer duration is held at
    // INT_MAX, about 24.8 days. -1 means none was given and leaves the default.
    if (texts.durationMs != -1)
      track.duration = int(qBound(qint64(INT_MIN), texts.durationMs, qint64(INT_MAX)));
    track.link = QFileInfo(texts.link);
    out << track;
  }
  return out;
}

// Changes the document only. savePlaylist rebuilds the element from the leading list, so a caller
// that wants the change to last must also store the tracks and set m_tracksHeld, as insertTrack
// and removeTrack do. Null tracks are left out.
void XSPFPlaylist::setTrackList(const TrackList& tracks) {
  TraceScope trace("dj::dbase::XSPFPlaylist::setTrackList");
  QList<XSPFTrackTexts> texts;
  for (const TrackPtr& track : tracks)
    if (track) texts << xspfTrackOf(*track);
  setXspfTrackList(*this, texts);
}

bool XSPFPlaylist::savePlaylist(const QFileInfo& file, bool /*relativePaths*/) {
  TraceScope trace("dj::dbase::XSPFPlaylist::savePlaylist");
  if (m_tracksHeld) {
    setTrackList(m_heldTracks);
  } else {
    // The records as read: their locations resolved, so that relative
    // entries keep naming the same files wherever the file goes.
    QList<XSPFTrackTexts> texts = m_trackTexts;
    for (qsizetype i = 0; i < texts.size(); ++i) texts[i].location = m_records[i].path;
    // A document without a root has no place for the tracks, so it is replaced by a new one first.
    if (documentElement().isNull()) QDomDocument::operator=(newXspfDocument());
    setXspfTrackList(*this, texts);
  }
  // From here on isWritable() and loadXSPF() refer to the new file, whatever the write returns.
  m_fileInfo = file;
  return writePlaylistBytes(file, xspfBytes(*this));
}

QString XSPFPlaylist::creator() const { return rootText("creator"); }
QString XSPFPlaylist::annotation() const { return rootText("annotation"); }
QFileInfo XSPFPlaylist::info() const { return QFileInfo(rootText("info")); }
QFileInfo XSPFPlaylist::location() const { return QFileInfo(rootText("location")); }
QString XSPFPlaylist::identifier() const { return rootText("identifier"); }
QFileInfo XSPFPlaylist::image() const { return QFileInfo(rootText("image")); }
// A missing element or a text that is not in ISO form gives an invalid QDateTime.
QDateTime XSPFPlaylist::date() const {
  return QDateTime::fromString(rootText("date"), Qt::ISODate);
}
QFileInfo XSPFPlaylist::license() const { return QFileInfo(rootText("license")); }
QFileInfo XSPFPlaylist::link() const { return QFileInfo(rootText("link")); }

// Keeps root elements ahead of the tracks: a creator added to title, trackList gives title,
// creator, trackList. Without a trackList the node goes last.
void XSPFPlaylist::insertBeforeTrackList(const QDomNode& node) {
  QDomElement root = documentElement();
  const QDomNode list = root.namedItem(QStringLiteral("trackList"));
  if (list.isNull())
    root.appendChild(node);
  else
    root.insertBefore(node, list);
}

// Does nothing while the document has no root.
void XSPFPlaylist::setRootText(const char* element, const QString& text) {
  QDomElement root = documentElement();
  if (root.isNull()) return;
  const QString name = QString::fromLatin1(element);
  QDomNode existing = root.namedItem(name);
  if (!existing.isNull() && existing.hasChildNodes()) {
    // Replaces the child that elementText reads, so the getter returns the new text; the element
    // keeps its place and attributes.
    existing.replaceChild(createTextNode(text), existing.firstChild());
    return;
  }
  // An element without children is left as it is, but for "title", which
  // counts as missing then.
  if (!existing.isNull() && name != QLatin1String("title")) return;
  QDomElement added = createElement(name);
  added.appendChild(createTextNode(text));
  insertBeforeTrackList(added);
}

void XSPFPlaylist::setTitle(const QString& text) { setRootText("title", text); }
void XSPFPlaylist::setCreator(const QString& text) { setRootText("creator", text); }
void XSPFPlaylist::setAnnotation(const QString& text) { setRootText("annotation", text); }
void XSPFPlaylist::setInfo(const QFileInfo& file) { setRootText("info", file.absoluteFilePath()); }
void XSPFPlaylist::setLocation(const QFileInfo& file) {
  setRootText("location", file.absoluteFilePath());
}
void XSPFPlaylist::setIdentifier(const QString& text) { setRootText("identifier", text); }
void XSPFPlaylist::setImage(const QFileInfo& file) {
  setRootText("image", file.absoluteFilePath());
}
// Writes whole seconds and no zone, which date() reads back as local time.
void XSPFPlaylist::setDate(const QDateTime& date) {
  setRootText("date", date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
}
void XSPFPlaylist::setLicense(const QFileInfo& file) {
  setRootText("license", file.absoluteFilePath());
}
void XSPFPlaylist::setLink(const QFileInfo& file) { setRootText("link", file.absoluteFilePath()); }

// With append the new location is added to those present, but in front: B added to A gives B, A.
// Without it, the new location becomes the only one.
void XSPFPlaylist::setAttribution(const QFileInfo& file, bool append) {
  QDomElement root = documentElement();
  if (root.isNull()) return;
  QDomNode attribution = root.namedItem(QStringLiteral("attribution"));
  if (attribution.isNull()) {
    attribution = createElement(QStringLiteral("attribution"));
    insertBeforeTrackList(attribution);
  }
  QDomElement location = createElement(QStringLiteral("location"));
  location.appendChild(createTextNode(file.absoluteFilePath()));
  if (append) {
    // A newly created attribution has no first child; insertBefore with a null reference then
    // inserts the location as the first.
    attribution.insertBefore(location, attribution.firstChild());
  } else {
    // Swapping in a new element drops all earlier locations at once and keeps the position within
    // the root.
    QDomElement replacement = createElement(QStringLiteral("attribution"));
    replacement.appendChild(location);
    root.replaceChild(replacement, attribution);
  }
}

}  // namespace dj::dbase
