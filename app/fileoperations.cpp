#include "app/fileoperations.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dj::common {

namespace {

bool removeOne(const QString& path, bool useShell) {
  QFile file(path);
  return useShell ? file.moveToTrash() : file.remove();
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

bool move_file(const QString& from, const QString& to) {
  if (from == to) return true;
  if (QFile::rename(from, to)) return true;
  // QFile::rename copies across file systems; a target that exists is refused.
  return false;
}

bool move_files(const QStringList& from, const QString& toFolder) {
  bool all = true;
  for (const QString& path : from) all = move_file(path, intoFolder(path, toFolder)) && all;
  return all;
}

bool copy_file(const QString& from, const QString& to) {
  if (from == to) return true;
  return QFile::copy(from, to);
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

}  // namespace dj::common
