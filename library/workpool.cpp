#include "library/workpool.h"

#include <QSqlDatabase>
#include <QThreadPool>

namespace dj::dbase {

// A function's static, not Q_GLOBAL_STATIC: that one's destructor orders its
// guard with a fence, which gcc's ThreadSanitizer build warns about.
//
// The pool's threads keep the library's connections, each removed from Qt's
// connection registry as its thread ends: at the latest while the pool is
// destroyed at exit. Statics are destroyed in the reverse order of their
// making, so the registry is made before the pool and outlives it, even
// when the pool is the first of the two a process uses (a search before
// the library was opened).
QThreadPool* libraryWorkPool() {
  static const bool registryFirst = QSqlDatabase::contains(QString());
  static QThreadPool pool;
  (void)registryFirst;
  return &pool;
}

}  // namespace dj::dbase
