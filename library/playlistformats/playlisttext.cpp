#include "library/playlistformats/playlisttext.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <QUrl>
#include <QVarLengthArray>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/textformat.h"
#include "library/playlistformats/playlistentry.h"

namespace dj::dbase {

namespace {

bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

bool isDrivePath(QStringView path) {
  return path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 0x80 && path[1] == u':' &&
         path[2] == u'/';
}

// A path written plainly on a line reads back as itself when it has no
// line break or other control character, no backslash, no blanks at its
// ends (PLS trims its values), does not start with "#" (a comment in M3U)
// and does not look like an address.
bool plainOnALine(const QString& text) {
  if (text.isEmpty() || text.startsWith(u'#') || text.trimmed().size() != text.size() ||
      hasUrlScheme(text))
    return false;
  for (const QChar c : text)
    if (isControl(c) || c == u'\\') return false;
  return true;
}

}  // namespace

bool openPlaylistFile(const QFileInfo& file, QFile& in, qint64& size) {
  const QString path = file.absoluteFilePath();
  const QFileInfo info(path);
  // A FIFO or a device would never end; only regular files are read.
  if (!info.isFile()) return false;
  size = info.size();
  if (size > kMaxPlaylistFileBytes) {
    qWarning().noquote() << "Playlist file" << path << "is larger than"
                         << (kMaxPlaylistFileBytes >> 20) << "MiB; not read.";
    return false;
  }
  in.setFileName(path);
  // Read in large pieces or whole: QFile's own buffer would only copy.
  return in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

QByteArray readPlaylistBytes(const QFileInfo& file, bool* whole) {
  if (whole) *whole = false;
  QFile in;
  qint64 size = 0;
  if (!openPlaylistFile(file, in, size)) return QByteArray();
  // No more than the size looked at: a file growing meanwhile is read as it
  // was then.
  QByteArray bytes = in.read(size);
  if (whole) *whole = bytes.size() == size;
  return bytes;
}

void notePlaylistUnread(QString* unread, const QString& what) {
  if (unread && unread->isEmpty()) *unread = what;
}

QString quotedPlaylistLine(QStringView line) {
  constexpr qsizetype kShown = 40;
  return u'"' +
         (line.size() > kShown ? line.left(kShown).toString() + u'\x2026' : line.toString()) + u'"';
}

void notePlaylistLineUnread(QString* unread, QStringView line) {
  if (unread && unread->isEmpty())
    *unread = QStringLiteral("the line %1 is not understood").arg(quotedPlaylistLine(line));
}

std::optional<QStringConverter::Encoding> playlistWideEncoding(QByteArrayView head) {
  const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(head);
  if (!marked || *marked == QStringConverter::Utf8) return std::nullopt;
  return marked;
}

std::optional<QByteArray> playlistBytesLike(const QFileInfo& file, const QByteArray& utf8) {
  QFile in(file.absoluteFilePath());
  const QByteArray head = in.open(QIODevice::ReadOnly) ? in.read(4) : QByteArray();
  const std::optional<QStringConverter::Encoding> wide = playlistWideEncoding(head);
  if (!wide) return utf8;
  QStringEncoder encode(*wide, QStringConverter::Flag::WriteBom);
  QByteArray bytes = encode.encode(QString::fromUtf8(utf8));
  if (encode.hasError()) return std::nullopt;
  return bytes;
}

QString decodePlaylistText(QByteArray bytes, QString* unread) {
  if (const std::optional<QStringConverter::Encoding> wide = playlistWideEncoding(bytes)) {
    // UTF-16 or UTF-32 with its byte-order mark (dropped), as other
    // programs write their playlists now and then.
    QStringDecoder decode(*wide, QStringDecoder::Flag::Stateless);
    QString text = decode.decode(bytes);
    // The decoder passes over some faults silently (a piece of a character
    // at the end, a code point past the last): the text must encode back
    // to the very bytes.
    QStringEncoder encode(*wide, QStringConverter::Flag::WriteBom);
    // Nor is a lone surrogate a fault to it; no UTF-8 can hold one, so it
    // is read as a replacement character.
    bool lone = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        ++i;
      } else if (text[i].isSurrogate()) {
        lone = true;
        text[i] = QChar::ReplacementCharacter;
      }
    }
    if (lone || decode.hasError() || QByteArray(encode.encode(text)) != bytes)
      notePlaylistUnread(unread, QStringLiteral("it is not valid text in its encoding"));
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0) {
      notePlaylistUnread(unread, QStringLiteral("it holds a zero character"));
      text.truncate(zero);
    }
    return text;
  }
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) {
    notePlaylistUnread(unread, QStringLiteral("it holds a zero byte"));
    bytes.truncate(zero);
  }
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  // Not UTF-8 as a whole: each line on its own, as UTF-8 when it is and
  // otherwise in the usual 8-bit encoding of older Windows programs. Line
  // ends are the same bytes in both.
  text.clear();
  text.reserve(bytes.size());
  qsizetype start = 0;
  while (start < bytes.size()) {
    qsizetype end = start;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    while (end < bytes.size() && (bytes[end] == '\n' || bytes[end] == '\r')) ++end;
    const QByteArrayView line = QByteArrayView(bytes).sliced(start, end - start);
    QStringDecoder lineUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = lineUtf8.decode(line);
    text += lineUtf8.hasError() ? windows1252(line.toByteArray()) : decoded;
    start = end;
  }
  return text;
}

void Utf8Check::add(QByteArrayView bytes) {
  constexpr qsizetype kPiece = 1 << 14;
  QVarLengthArray<QChar, kPiece + 4> out(kPiece + 4);
  for (qsizetype at = 0; at < bytes.size() && !m_utf8.hasError(); at += kPiece)
    m_utf8.appendToBuffer(out.data(), bytes.sliced(at, qMin(kPiece, bytes.size() - at)));
}

bool isValidUtf8(const QByteArray& bytes) {
  Utf8Check check;
  check.add(bytes);
  return check.valid();
}

QString readPlaylistText(const QFileInfo& file, QString* unread) {
  bool whole = false;
  const QByteArray bytes = readPlaylistBytes(file, &whole);
  if (!whole) notePlaylistUnread(unread, QStringLiteral("it cannot be read"));
  return decodePlaylistText(bytes, unread);
}

void forEachPlaylistLine(QStringView text, const std::function<void(QStringView)>& f,
                         QString* unread) {
  qsizetype start = 0;
  const qsizetype size = text.size();
  while (start < size) {
    qsizetype end = start;
    while (end < size && text[end] != u'\n' && text[end] != u'\r') ++end;
    if (end - start <= kMaxPlaylistLineChars)
      f(text.mid(start, end - start));
    else
      notePlaylistUnread(
          unread, QStringLiteral("a line is longer than %1 characters").arg(kMaxPlaylistLineChars));
    if (end < size && text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n') ++end;
    start = end + 1;
  }
}

QString playlistFolder(const QFileInfo& file) {
  return QFileInfo(file.absoluteFilePath()).absoluteDir().absolutePath();
}

QString resolvePlaylistLocation(QString location, const QString& folder) {
  location.replace(u'\\', u'/');
  if (location.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    QString path = location.mid(5);
    if (path.startsWith(QLatin1String("//"))) {
      const qsizetype slash = path.indexOf(u'/', 2);
      const QString host = path.mid(2, slash < 0 ? -1 : slash - 2);
      if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return location;  // another machine's file
      path = slash < 0 ? QString() : path.mid(slash);
    }
    // "/C:/..." is a drive path; "/C%3A/..." is a path of that name.
    if (path.startsWith(u'/') && isDrivePath(QStringView(path).mid(1))) path.remove(0, 1);
    path = unescape_location(path);
    if (path.isEmpty()) return path;
    location = path;
    if (isLocalPath(location)) return location;
  } else if (hasUrlScheme(location)) {
    return location;
  }
  if (location.isEmpty() || isLocalPath(location)) return location;
  return playlistPathIn(folder, location);
}

QString playlistPathIn(const QString& folder, const QString& relative) {
  QString path = QDir::cleanPath(folder + u'/' + relative);
  // ".." above the root stays at the root.
  while (path == QLatin1String("/..") || path.startsWith(QLatin1String("/../"))) path.remove(0, 3);
  return path.isEmpty() ? QStringLiteral("/") : path;
}

QString percentDecodedPath(const QString& text) {
  if (!text.contains(u'%')) return text;
  static const QRegularExpression kStrayPercent(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
  if (text.contains(kStrayPercent)) return text;
  const QByteArray decoded = QByteArray::fromPercentEncoding(text.toUtf8());
  return isValidUtf8(decoded) ? QString::fromUtf8(decoded) : text;
}

QString playlistFileUrl(const QString& path) {
  if (isDrivePath(path))
    return "file:///" + path.left(2) +
           QString::fromLatin1(QUrl::toPercentEncoding(path.mid(2), "/"));
  if (path.startsWith(u'/'))
    return "file://" + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
  return "file:" + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

QString playlistLineLocation(const QString& path, const QString& relativeFolder) {
  if (!isLocalPath(path)) {
    if (path.isEmpty()) return path;
    // An address: written as it is (it reads back as written, never
    // decoded), but for what would break its line: a line break or a zero
    // character.
    QString text;
    for (const QChar c : path)
      text += c == u'\r' || c == u'\n' || c == u'\0' ? QString::asprintf("%%%02X", c.unicode())
                                                     : QString(c);
    return text;
  }
  if (!relativeFolder.isEmpty()) {
    const QString relative = QDir(relativeFolder).relativeFilePath(path);
    // A relative entry holding "%" could read back percent-decoded.
    if (plainOnALine(relative) && !relative.contains(u'%') && !QFileInfo(relative).isAbsolute() &&
        QDir::cleanPath(relativeFolder + u'/' + relative) == path)
      return relative;
  }
  return plainOnALine(path) ? path : playlistFileUrl(path);
}

QString playlistLineText(QString text) {
  for (QChar& c : text)
    if (c == u'\r' || c == u'\n') c = u' ';
  return text;
}

bool writePlaylistBytes(const QFileInfo& file, const QByteArray& bytes, QString* why) {
  const auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  if (file.fileName().isEmpty()) return fail(QStringLiteral("it has no name"));
  QDir().mkpath(file.path());
  const QByteArray name = QFile::encodeName(file.absoluteFilePath());
  struct stat old {};
  const bool existed = ::stat(name.constData(), &old) == 0 && S_ISREG(old.st_mode);
  QSaveFile out(file.filePath());
  if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
  if (existed) {
    // Owner and group first: a change of owner clears the mode's set-id
    // bits. Either may be refused to a user who is not root, and the
    // group may be one the user is in.
    const int fd = out.handle();
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && old.st_gid != ::getgid())
      (void)::fchown(fd, uid_t(-1), old.st_gid);
    (void)::fchmod(fd, old.st_mode & 07777);
  }
  // Flushed here: a flush that fails only inside commit() would still put
  // the short temporary file in place of the old one.
  if (out.write(bytes) != bytes.size() || !out.flush()) {
    const QString reason = out.errorString();
    out.cancelWriting();
    return fail(reason);
  }
  if (!out.commit()) return fail(out.errorString());
  if (existed && old.st_nlink > 1)
    qWarning().noquote() << "Playlist file" << file.absoluteFilePath()
                         << "was written anew:" << old.st_nlink - 1
                         << "other name(s) of it (hard links) keep the old content.";
  return true;
}

std::optional<QByteArray> windows1252Bytes(QStringView text) {
  static const char16_t kC1[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QByteArray bytes;
  bytes.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      bytes += char(u);
      continue;
    }
    const char16_t* found = std::find(std::begin(kC1), std::end(kC1), u);
    if (found == std::end(kC1)) return std::nullopt;
    bytes += char(0x80 + (found - std::begin(kC1)));
  }
  return bytes;
}

QString PlaylistFileLock::lockPath(const QFileInfo& file) {
  return playlistFolder(file) + QStringLiteral("/.") + file.fileName() + QStringLiteral(".lock");
}

PlaylistFileLock::PlaylistFileLock(const QFileInfo& file) : m_file(file) {
  const QByteArray path = QFile::encodeName(lockPath(file));
  const auto unlocked = [this] {
    m_unlocked = QString::fromLocal8Bit(strerror(errno));
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  };
  m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (m_fd >= 0) {
    // Whoever may rewrite the playlist may lock it: the new lock file has
    // its group and mode (0666 less the umask would shut out the others
    // a shared playlist lets in).
    struct stat playlist {};
    if (::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &playlist) == 0) {
      (void)::fchown(m_fd, uid_t(-1), playlist.st_gid);
      (void)::fchmod(m_fd, playlist.st_mode & 0666);
    }
  } else if (errno == EEXIST) {
    m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Another user's lock file may be read-only to this one: flock takes a
    // read-only descriptor as well.
    if (m_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
      m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (m_fd < 0) {
    unlocked();
    return;
  }
  // Another program's rewrite takes a moment; one that holds the lock far
  // longer is not waited for without end.
  constexpr int kTries = 2000;  // 5 ms apart: 10 s
  for (int i = 0; i < kTries; ++i) {
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    QThread::msleep(5);
  }
  unlocked();
}

bool PlaylistFileLock::write(const QByteArray& bytes, QString* why) const {
  // A file made new is no rewrite: no other program had it to rewrite.
  if (!locked() && QFileInfo::exists(m_file.absoluteFilePath()))
    qWarning().noquote() << "Playlist file" << m_file.absoluteFilePath()
                         << "is rewritten without its lock" << lockPath(m_file) + ":"
                         << m_unlocked;
  return writePlaylistBytes(m_file, bytes, why);
}

PlaylistFileLock::~PlaylistFileLock() {
  // Closing lets go of the lock. The file stays: removing it could let a
  // third program lock a new file while a second still holds the old one.
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace dj::dbase
