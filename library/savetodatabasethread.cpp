#include "library/savetodatabasethread.h"

#include <QMutexLocker>

namespace dj::dbase {

SaveToDatabaseThread::SaveToDatabaseThread(QObject* parent) : QThread(parent) {}

SaveToDatabaseThread::~SaveToDatabaseThread() { wait(); }

void SaveToDatabaseThread::stop(ProgressCallback callback, void* userData) {
  {
    QMutexLocker lock(&m_mutex);
    m_callback = callback;
    m_userData = userData;
    m_stop = true;
  }
  wait();
}

void SaveToDatabaseThread::run() {}

}  // namespace dj::dbase
