/*
 * Checks that a folder or file is of the right type and belongs to the effective user, creating
 * the folder first if needed.
 */
#include "platform/system/privatefolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dj::platform {

bool ensure_private_folder(const QString& path) {
  const QByteArray native = path.toLocal8Bit();
  // An entry that already exists is not yet accepted: it still has to pass the checks below.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  // Mode 0755 leaves 055 under the mask and is cut to 0700; 0700 leaves 0 and needs no call.
  if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
  return true;
}

bool is_own_regular_file(const QString& path) {
  struct stat info {};
  if (::lstat(path.toLocal8Bit().constData(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace dj::platform
