#include "library/dirthread.h"

#include <QMutexLocker>

namespace dj::dbase {

DirThread::DirThread(QObject* parent) : QThread(parent) {}

DirThread::~DirThread() { stop(); }

void DirThread::stop() {
  {
    QMutexLocker lock(&m_mutex);
    m_stop = true;
  }
  wait();
}

void DirThread::run() {}

}  // namespace dj::dbase
