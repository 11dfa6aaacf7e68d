#include "browser/models/xspfplaylist.h"

#include <QFile>
#include <QUrl>

namespace dj::dbase {

namespace {

const char kNamespace[] = "http://xspf.org/ns/0/";

// The text of an element: its first child when that is text.
QString elementText(const QDomNode& element) {
  const QDomNode child = element.firstChild();
  return child.isText() ? child.nodeValue() : QString();
}

// An XSPF location as a path: file URLs become local paths; a plain path
// (as older files hold) and any other address stay as written.
QString locationPath(const QString& location) {
  const QUrl url(location, QUrl::StrictMode);
  if (url.isValid() && url.isLocalFile()) return url.toLocalFile();
  return location;
}

}  // namespace

XSPFPlaylist::XSPFPlaylist(const QFileInfo& file) : m_fileInfo(file) {
  QFile in(file.absoluteFilePath());
  // The parser takes the encoding from the byte-order mark or the XML
  // declaration.
  if (in.open(QIODevice::ReadOnly)) setContent(in.readAll());
}

XSPFPlaylist::XSPFPlaylist(const TrackList& tracks) : m_heldTracks(tracks) {
  QDomElement root = createElement("playlist");
  root.setAttribute("version", 1);
  root.setAttribute("xmlns", kNamespace);
  root.appendChild(createElement("trackList"));
  appendChild(root);
}

QString XSPFPlaylist::title() const { return elementText(documentElement().namedItem("title")); }

void XSPFPlaylist::setTitle(const QString& text) {
  QDomElement root = documentElement();
  if (root.isNull()) return;
  QDomNode title = root.namedItem("title");
  if (!title.isNull() && title.hasChildNodes()) {
    title.replaceChild(createTextNode(text), title.firstChild());
    return;
  }
  QDomElement element = createElement("title");
  element.appendChild(createTextNode(text));
  root.insertBefore(element, root.namedItem("trackList"));
}

QStringList XSPFPlaylist::entries() {
  m_entryPaths.clear();
  const QDomNode trackList = documentElement().namedItem("trackList");
  for (QDomNode track = trackList.firstChild(); !track.isNull(); track = track.nextSibling()) {
    if (track.nodeName() != QLatin1String("track")) continue;
    m_entryPaths << locationPath(elementText(track.namedItem("location")).trimmed());
  }
  return m_entryPaths;
}

void XSPFPlaylist::setTrackList(const TrackList& tracks) {
  QDomElement root = documentElement();
  if (root.isNull()) return;
  QDomElement list = createElement("trackList");
  for (const TrackPtr& track : tracks) {
    if (!track) continue;
    QDomElement element = createElement("track");
    const auto add = [&](const char* name, const QString& text) {
      if (text.isEmpty()) return;
      QDomElement child = createElement(name);
      child.appendChild(createTextNode(text));
      element.appendChild(child);
    };
    const Track::Texts texts = track->allTexts();
    if (!texts[ColumnAbsolutePath].isEmpty())
      add("location", QUrl::fromLocalFile(texts[ColumnAbsolutePath]).toString(QUrl::FullyEncoded));
    add("title", texts[ColumnTitle]);
    add("creator", texts[ColumnArtist]);
    add("annotation", texts[ColumnComment]);
    add("album", texts[ColumnAlbum]);
    if (!texts[ColumnTracknumber].isEmpty())
      add("trackNum", QString::number(texts[ColumnTracknumber].toInt()));
    if (const int seconds = playlistSeconds(*track); seconds > 0)
      add("duration", QString::number(qint64(seconds) * 1000));
    list.appendChild(element);
  }
  const QDomNode old = root.namedItem("trackList");
  if (old.isNull())
    root.appendChild(list);
  else
    root.replaceChild(list, old);
}

bool XSPFPlaylist::savePlaylist(const QFileInfo& file, bool /*relativePaths*/) {
  setTrackList(m_heldTracks);
  m_fileInfo = file;
  return writePlaylistBytes(file, toByteArray(2));
}

}  // namespace dj::dbase
