#include "library/workpool.h"

#include <QThreadPool>

namespace dj::dbase {

// A function's static, not Q_GLOBAL_STATIC: that one's destructor orders its
// guard with a fence, which gcc's ThreadSanitizer build warns about.
QThreadPool* libraryWorkPool() {
  static QThreadPool pool;
  return &pool;
}

}  // namespace dj::dbase
