/*
 * Locks one byte per path change in a single file kept open beside the library. take, release and
 * releaseAll hold the mutex around the shared descriptor and library path; openLocked and
 * closeLocked do not take it themselves. The file is opened at the first take that needs it, and
 * anew when the library differs. Closing the descriptor is what drops its locks all at once.
 */
#include "library/pathchangekeeper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QMutexLocker>
#include <cerrno>
#include <cstring>
#include <utility>

#include "app/logger.h"

namespace dj::dbase {

namespace {

// Does not wait: a byte held through another descriptor fails at once, with errno telling take()
// why. The byte need not exist, so id 7 locks offset 7 even of an empty file.
bool lockByte(int fd, qlonglong id, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(id);
  lock.l_len = 1;
  lock.l_pid = 0;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

PathChangeKeeper::~PathChangeKeeper() { closeLocked(); }

QString PathChangeKeeper::keeperPath(const QString& library) {
  return library + QStringLiteral(".moves");
}

bool PathChangeKeeper::openLocked(const QString& library) {
  if (m_fd >= 0 && m_library == library) return true;
  closeLocked();
  m_library = library;
  const QByteArray path = QFile::encodeName(keeperPath(library));
  m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (m_fd >= 0) {
    // Whoever may write the library may keep its changes.
    struct stat file {};
    // The umask may have cut 0666 to 0644, say, and a write lock needs a descriptor open for
    // writing.
    if (::stat(QFile::encodeName(library).constData(), &file) == 0) {
      (void)::fchown(m_fd, uid_t(-1), file.st_gid);
      (void)::fchmod(m_fd, file.st_mode & 0666);
    }
  } else if (errno == EEXIST) {
    m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  if (m_fd >= 0) return true;
  if (!std::exchange(m_toldNoLocks, true))
    Logger::log(QString("The track moves of %1 cannot be told from another program's: %2 cannot "
                        "be opened (%3). Each opening finishes every move it finds.")
                    .arg(library, keeperPath(library), QString::fromLocal8Bit(strerror(errno))));
  return false;
}

void PathChangeKeeper::closeLocked() {
  if (m_fd >= 0) ::close(m_fd);  // every lock of it goes
  m_fd = -1;
  m_library.clear();
}

bool PathChangeKeeper::take(const QString& library, qlonglong id) {
  if (library.isEmpty() || id <= 0) return true;
  QMutexLocker lock(&m_mutex);
  if (!openLocked(library)) return true;
  if (lockByte(m_fd, id, F_WRLCK)) return true;
  // These two mean that the byte is held elsewhere; any other errno means that locking itself
  // failed, and the change counts as taken.
  if (errno == EAGAIN || errno == EACCES) return false;
  if (!std::exchange(m_toldNoLocks, true))
    Logger::log(QString("The track moves of %1 cannot be told from another program's: %2 takes "
                        "no lock (%3). Each opening finishes every move it finds.")
                    .arg(library, keeperPath(library), QString::fromLocal8Bit(strerror(errno))));
  return true;
}

void PathChangeKeeper::release(qlonglong id) {
  QMutexLocker lock(&m_mutex);
  if (m_fd >= 0 && id > 0) lockByte(m_fd, id, F_UNLCK);
}

void PathChangeKeeper::releaseAll() {
  QMutexLocker lock(&m_mutex);
  closeLocked();
}

}  // namespace dj::dbase
