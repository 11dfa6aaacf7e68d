/*
 * Reads and copies files through SQLite's default file layer, and asks /proc/self/fd which files
 * this process has open. Reads go through SqliteFile, which opens in its constructor and closes in
 * its destructor, so each function holds the file only while it runs; just the copy's target is
 * written with QFile. The descriptor questions walk the process's links and compare device and
 * inode, because a path may name a different file from the one a descriptor still holds.
 */
#include "library/sqlitefileio.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sqlite3.h>

namespace dj::dbase {

namespace {

// A file opened through SQLite's default file layer, closed with it. Its
// close keeps the descriptor open while SQLite holds a lock on the file.
class SqliteFile {
 public:
  // A step that fails leaves m_file null, and isOpen(), size() and read() check that, so they
  // answer as for a file that could not be opened.
  SqliteFile(const QString& path, int kind) {
    m_vfs = sqlite3_vfs_find(nullptr);
    if (!m_vfs) return;
    // The layer takes a database's name as SQLite makes one: with room
    // for its parameters after it. The name lives as long as the file.
    m_name = sqlite3_create_filename(QFile::encodeName(path).constData(), "", "", 0, nullptr);
    if (!m_name) return;
    m_storage = std::make_unique<char[]>(size_t(m_vfs->szOsFile));
    // Zeroed so that pMethods is null unless xOpen sets it. When it is set after a failed open,
    // the layer still expects xClose.
    std::memset(m_storage.get(), 0, size_t(m_vfs->szOsFile));
    auto* file = reinterpret_cast<sqlite3_file*>(m_storage.get());
    int flags = 0;
    const int rc = m_vfs->xOpen(m_vfs, m_name, file, SQLITE_OPEN_READONLY | kind, &flags);
    // Read at once, since xClose or a later call may overwrite errno.
    m_error = errno;
    if (rc == SQLITE_OK)
      m_file = file;
    else if (file->pMethods)
      file->pMethods->xClose(file);
  }
  // The file is closed before its name is freed, because the layer may use the name while the file
  // is open.
  ~SqliteFile() {
    if (m_file) m_file->pMethods->xClose(m_file);
    if (m_name) sqlite3_free_filename(m_name);
  }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  bool isOpen() const { return m_file != nullptr; }
  QString errorString() const {
    return m_error != 0 ? QString::fromLocal8Bit(std::strerror(m_error))
                        : QStringLiteral("it could not be opened");
  }
  qint64 size() const {
    sqlite3_int64 size = 0;
    return m_file && m_file->pMethods->xFileSize(m_file, &size) == SQLITE_OK ? qint64(size) : -1;
  }
  // Reads length bytes at offset; false when they cannot all be read.
  bool read(char* into, int length, qint64 offset) const {
    // Reading past the end gives SQLite's short-read code, not SQLITE_OK, so a file that shrank
    // after size() fails here.
    return m_file && m_file->pMethods->xRead(m_file, into, length, offset) == SQLITE_OK;
  }

 private:
  sqlite3_vfs* m_vfs = nullptr;
  sqlite3_filename m_name = nullptr;
  std::unique_ptr<char[]> m_storage;
  sqlite3_file* m_file = nullptr;
  int m_error = 0;
};

// Inode numbers are unique only within one device, so both are compared.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

bool idOf(const QByteArray& name, FileId* id) {
  struct stat file {};
  // stat follows links: a /proc/self/fd link leads to the open file even after its name has left
  // the folder.
  if (::stat(name.constData(), &file) != 0) return false;
  *id = {file.st_dev, file.st_ino};
  return true;
}

// Calls found(descriptor's link in /proc, what it names) for each
// descriptor of this process until found answers true.
template <typename Found>
bool anyDescriptor(Found found) {
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return false;
  bool met = false;
  while (!met) {
    const dirent* entry = ::readdir(folder);
    if (!entry) break;
    if (entry->d_name[0] == '.') continue;
    const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
    char target[4096];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    // readlink does not report truncation, so a target that fills all 4096 bytes may be cut short
    // and is skipped.
    if (length <= 0 || length == ssize_t(sizeof target)) continue;
    met = found(link, QByteArray(target, int(length)));
  }
  ::closedir(folder);
  return met;
}

}  // namespace

QByteArray leadingBytesOf(const QString& path, qint64 length) {
  const SqliteFile file(path, SQLITE_OPEN_MAIN_DB);
  const qint64 size = file.size();
  if (size <= 0) return {};
  QByteArray bytes(int(std::min(size, length)), '\0');
  return file.read(bytes.data(), int(bytes.size()), 0) ? bytes : QByteArray();
}

bool copyThroughSqlite(const QString& from, const QString& to, QString* error) {
  const bool log = from.endsWith(QLatin1String("-wal"));
  const SqliteFile source(from, log ? SQLITE_OPEN_WAL : SQLITE_OPEN_MAIN_DB);
  const qint64 size = source.size();
  if (!source.isOpen() || size < 0) {
    *error = QString("%1: %2").arg(from, source.errorString());
    return false;
  }
  QFile target(to);
  // NewOnly refuses an existing file, so the removals below delete only what this call created.
  if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    *error = QString("Cannot create %1 for output: %2").arg(to, target.errorString());
    return false;
  }
  constexpr int kBlock = 1 << 16;
  QByteArray block(kBlock, '\0');
  // The size was taken once, so bytes appended later are not copied. 150000 bytes go as blocks of
  // 65536, 65536 and 18928.
  for (qint64 at = 0; at < size; at += kBlock) {
    const int length = int(std::min<qint64>(kBlock, size - at));
    if (!source.read(block.data(), length, at)) {
      *error = QString("%1 could not be read").arg(from);
      target.remove();
      return false;
    }
    if (target.write(block.constData(), length) != length) {
      *error = target.errorString();
      target.remove();
      return false;
    }
  }
  // QFile buffers its writes, so a full disk may show only here.
  if (!target.flush()) {
    *error = target.errorString();
    target.remove();
    return false;
  }
  return true;
}

bool heldOpenHere(const QString& path) {
  FileId wanted;
  // Compared by identity, so a descriptor opened under another path to the same file counts too.
  if (!idOf(QFile::encodeName(path), &wanted)) return false;
  return anyDescriptor([&](const QByteArray& link, const QByteArray&) {
    FileId held;
    return idOf(link, &held) && held == wanted;
  });
}

bool heldLogGoneFromFolder(const QString& library, QSet<quint64>* inodes) {
  const QFileInfo info(library);
  // The links in /proc show real paths, so symbolic links in the folder are resolved before
  // comparing.
  const QString folder = info.canonicalPath();
  if (folder.isEmpty()) return false;
  QList<QByteArray> names;
  for (const char* suffix : {"-wal", "-shm"})
    names << QFile::encodeName(folder + '/' + info.fileName() + QLatin1String(suffix));
  // Linux appends this to the link of a descriptor whose file was unlinked.
  static const QByteArray kDeleted(" (deleted)");
  // Kept apart from the walk's own answer, which stays false while inodes are being collected.
  bool gone = false;
  anyDescriptor([&](const QByteArray& link, const QByteArray& target) {
    for (const QByteArray& name : names) {
      if (target != name && target != name + kDeleted) continue;
      FileId held;
      FileId named;
      // If the descriptor holds inode 12 and the name now leads to inode 40, or to nothing, the
      // log is gone and 12 is collected. If both are 12, it is still in place.
      if (!idOf(link, &held) || (idOf(name, &named) && named == held)) return false;
      gone = true;
      if (inodes) inodes->insert(quint64(held.inode));
      return !inodes;  // all of them are wanted
    }
    return false;
  });
  return gone;
}

}  // namespace dj::dbase
