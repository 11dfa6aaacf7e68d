#include "library/workpool.h"

#include <QThreadPool>

namespace dj::dbase {

namespace {

Q_GLOBAL_STATIC(QThreadPool, g_pool)

}  // namespace

QThreadPool* libraryWorkPool() { return g_pool(); }

}  // namespace dj::dbase
