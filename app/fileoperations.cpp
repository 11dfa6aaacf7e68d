#include "app/fileoperations.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

namespace dj::common {

namespace {

// Moves the file to the trash. When no trash folder can be set up (the
// trash's place is taken by a file, say), Qt still "trashes" the file into
// "files" and "info" folders under the current directory and reports
// success, with a relative path in the trash: that move is undone and
// reported as the failure it is.
bool moveToTrash(const QString& path) {
  QString inTrash;
  if (!QFile::moveToTrash(path, &inTrash)) return false;
  if (!QDir::isRelativePath(inTrash)) return true;
  const QFileInfo stray(inTrash);
  QDir files = stray.absoluteDir();
  if (!QFile::rename(stray.absoluteFilePath(), path)) return true;  // it is there, not lost
  QDir info(files.absoluteFilePath(QStringLiteral("../info")));
  QFile::remove(info.absoluteFilePath(stray.fileName() + QStringLiteral(".trashinfo")));
  // Only folders left empty go.
  QDir().rmdir(files.absolutePath());
  QDir().rmdir(info.absolutePath());
  return false;
}

bool removeOne(const QString& path, bool useShell) {
  return useShell ? moveToTrash(path) : QFile(path).remove();
}

QString intoFolder(const QString& path, const QString& folder) {
  return folder + "/" + QFileInfo(path).fileName();
}

}  // namespace

bool delete_file(const QString& path, bool useShell) { return removeOne(path, useShell); }

bool delete_files(const QStringList& paths, bool useShell) {
  // Every file is tried; success only when every one is gone.
  bool all = true;
  for (const QString& path : paths) all = removeOne(path, useShell) && all;
  return all;
}

namespace {

// What a failed copy left at a target that was not there before goes: a
// move across file systems that ran out of space or hit a size limit
// leaves an empty or partial file there, which would refuse the next try.
bool withoutLeftovers(const QString& to, const std::function<bool()>& operation) {
  const bool existed = QFileInfo::exists(to) || QFileInfo(to).isSymLink();
  if (operation()) return true;
  if (!existed && QFileInfo(to).isFile()) QFile::remove(to);
  return false;
}

}  // namespace

bool move_file(const QString& from, const QString& to) {
  if (from == to) return true;
  // QFile::rename copies across file systems; a target that exists is refused.
  return withoutLeftovers(to, [&] { return QFile::rename(from, to); });
}

bool move_files(const QStringList& from, const QString& toFolder) {
  bool all = true;
  for (const QString& path : from) all = move_file(path, intoFolder(path, toFolder)) && all;
  return all;
}

bool copy_file(const QString& from, const QString& to) {
  if (from == to) return true;
  return withoutLeftovers(to, [&] { return QFile::copy(from, to); });
}

bool copy_files(const QStringList& from, const QString& toFolder) {
  bool all = true;
  for (const QString& path : from) all = copy_file(path, intoFolder(path, toFolder)) && all;
  return all;
}

QString file_md5(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Md5);
  for (;;) {
    const QByteArray block = file.read(65536);
    if (block.isEmpty()) break;
    hash.addData(block);
  }
  return QString::fromLatin1(hash.result().toHex());
}

QByteArray file_stamp(const QString& path) {
  struct stat file {};
  if (path.contains(QChar(0)) || ::stat(QFile::encodeName(path).constData(), &file) != 0 ||
      !S_ISREG(file.st_mode))
    return {};
  const auto number = [](auto value) { return QByteArray::number(value); };
  return path.toUtf8() + '\0' + number(quint64(file.st_dev)) + ' ' + number(quint64(file.st_ino)) +
         ' ' + number(qint64(file.st_size)) + ' ' + number(qint64(file.st_mtim.tv_sec)) + '.' +
         number(qint64(file.st_mtim.tv_nsec)) + ' ' + number(qint64(file.st_ctim.tv_sec)) + '.' +
         number(qint64(file.st_ctim.tv_nsec));
}

}  // namespace dj::common
