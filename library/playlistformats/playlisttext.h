#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>
#include <functional>
#include <optional>

// The text rules every playlist format shares: how a file is read, how an
// entry's location becomes a path, and how a path is written back so that
// it reads as itself.
namespace dj::dbase {

// Files above this are not read (a warning, no entries).
constexpr qint64 kMaxPlaylistFileBytes = qint64(64) << 20;
// Lines above this many characters are skipped.
constexpr qsizetype kMaxPlaylistLineChars = qsizetype(64) << 10;

// The bytes of a regular file of at most kMaxPlaylistFileBytes; empty for
// anything else (a missing file, a folder, a FIFO, a device, a larger file).
// `whole`, when given, tells whether all the file's bytes were read.
QByteArray readPlaylistBytes(const QFileInfo& file, bool* whole = nullptr);

// Opens what readPlaylistBytes would read, for reading in pieces: false for
// anything it would not read. `size` is the file's size when looked at; no
// more than that is to be read.
bool openPlaylistFile(const QFileInfo& file, QFile& in, qint64& size);

// Bytes as text: cut at the first zero byte, a UTF-8 byte-order mark
// dropped, read as UTF-8 when they are valid UTF-8; otherwise line by line,
// a line of valid UTF-8 as UTF-8 and any other as Windows-1252, so one
// stray byte spoils no other line. Bytes that start with a UTF-16 or UTF-32
// byte-order mark are read in that encoding (cut at a zero character).
// `unread`, when given, is set when the text is not all the bytes hold: a
// zero cut it, or the bytes are not valid in the encoding their mark names.
QString decodePlaylistText(QByteArray bytes, QString* unread = nullptr);

// The UTF-16 or UTF-32 encoding a byte-order mark at the start of the
// bytes names; none for any other start (a UTF-8 mark included).
std::optional<QStringConverter::Encoding> playlistWideEncoding(QByteArrayView head);

// UTF-8 bytes as a rewrite of the file is to hold them: in the UTF-16 or
// UTF-32 encoding its byte-order mark names, the mark first; as they are
// for any other file. None when the text cannot be so encoded.
std::optional<QByteArray> playlistBytesLike(const QFileInfo& file, const QByteArray& utf8);

// Whether the bytes are valid UTF-8 (decoded in small pieces, nothing kept).
bool isValidUtf8(const QByteArray& bytes);

// The same for bytes that come in pieces: valid() tells whether all the
// pieces added so far, one after the other, are valid UTF-8.
class Utf8Check {
 public:
  void add(QByteArrayView bytes);
  bool valid() const { return !m_utf8.hasError() && m_utf8.isValid(); }

 private:
  QStringDecoder m_utf8{QStringDecoder::Utf8};
};

// readPlaylistBytes, then decodePlaylistText. `unread` is also set for a
// file that is not read at all (missing, not a regular file, too large).
QString readPlaylistText(const QFileInfo& file, QString* unread = nullptr);

// Calls f for every line of text; LF, CR LF and a lone CR end a line. Lines
// longer than kMaxPlaylistLineChars are skipped (and `unread`, when given,
// says so).
void forEachPlaylistLine(QStringView text, const std::function<void(QStringView)>& f,
                         QString* unread = nullptr);

// Sets *unread to `what` unless it is null or already says something: the
// first thing a reader passed over is the one reported.
void notePlaylistUnread(QString* unread, const QString& what);

// A line as a reader's message quotes it: at most 40 characters.
QString quotedPlaylistLine(QStringView line);

// notePlaylistUnread for a line the reader does not understand.
void notePlaylistLineUnread(QString* unread, QStringView line);

// The folder relative entries of that playlist file are taken in.
QString playlistFolder(const QFileInfo& file);

// An entry's location as the path the library knows it by:
// - "\" becomes "/";
// - a "file:" URL with no host or "localhost" becomes its path, decoded
//   once as UTF-8 ("file:///C:/x" gives the drive path "C:/x");
// - an address of another scheme (or a file URL naming another host) stays
//   as written;
// - a relative path is taken in `folder` and cleaned, ".." included;
// - an absolute path stays as written.
QString resolvePlaylistLocation(QString location, const QString& folder);

// A relative path taken in `folder` and cleaned, ".." included (".."
// above the root stays at the root).
QString playlistPathIn(const QString& folder, const QString& relative);

// A path written percent-encoded ("My%20Music/a%20b.mp3"), decoded once:
// only when every "%" starts an escape and the escapes decode to UTF-8;
// anything else is a name as written.
QString percentDecodedPath(const QString& text);

// A path as a "file:" URL that resolvePlaylistLocation turns back into it.
QString playlistFileUrl(const QString& path);

// How an entry's location is written on a line of an M3U or PLS file so
// that it reads back as itself: a plain path when it can be, relative to
// `relativeFolder` when that is not empty; otherwise a file URL (a path
// holding a line break, a backslash or blanks at its ends). An address of
// another scheme is written as it is, a line break or zero character in it
// escaped.
QString playlistLineLocation(const QString& path, const QString& relativeFolder);

// A text for one line of a playlist file: a line break in it would start
// a line of its own (read back as an entry), so breaks become blanks.
QString playlistLineText(QString text);

// Writes the bytes to a temporary file in the target's folder (made when
// missing) and renames it into place; false when that fails, and the old
// file stays as it was, with the system's reason in `why` ("No space left
// on device"). The new file keeps the old one's owner, group and mode as
// far as the user may set them; a hard link to the old file is broken,
// and the log says so.
bool writePlaylistBytes(const QFileInfo& file, const QByteArray& bytes, QString* why = nullptr);

// Text in Windows-1252, as 8-bit playlist files hold it: the inverse of
// the reading (the five unassigned bytes keep their code point). None when
// a character has no byte there.
std::optional<QByteArray> windows1252Bytes(QStringView text);

// An advisory lock (flock) on a lock file beside a playlist file
// (".<name>.lock" in its folder), held while the file is read and written
// again, so that two programs rewriting one file never write it from what
// each read before the other's change. A lock file this user may only read
// (another user's) is locked through a read-only descriptor; a new one gets
// the playlist's mode and group, so that whoever may rewrite the playlist
// may lock it. Waits a while for another holder; locked() is false when the
// lock could not be had (the folder takes no file, or it stayed held), and
// the caller goes on without it: write() then logs the rewrite made without
// it, and why.
class PlaylistFileLock {
 public:
  explicit PlaylistFileLock(const QFileInfo& file);
  ~PlaylistFileLock();
  PlaylistFileLock(const PlaylistFileLock&) = delete;
  PlaylistFileLock& operator=(const PlaylistFileLock&) = delete;
  bool locked() const { return m_fd >= 0; }
  // writePlaylistBytes for the locked file.
  bool write(const QByteArray& bytes, QString* why = nullptr) const;
  // The lock file's path for a playlist file.
  static QString lockPath(const QFileInfo& file);

 private:
  QFileInfo m_file;
  QString m_unlocked;  // why the lock could not be had
  int m_fd = -1;
};

}  // namespace dj::dbase
