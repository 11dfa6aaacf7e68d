#pragma once

#include <QMutex>
#include <QThread>

namespace dj::dbase {

// Writes tracks to the library file in the background. Nothing queues
// tracks for it yet: the thread starts, finds no work and ends.
class SaveToDatabaseThread : public QThread {
  Q_OBJECT
 public:
  using ProgressCallback = bool (*)(int percent, void* userData);

  explicit SaveToDatabaseThread(QObject* parent = nullptr);
  ~SaveToDatabaseThread() override;

  // Writes what is pending, reporting progress through callback, and waits
  // until the thread has ended.
  void stop(ProgressCallback callback, void* userData);

 protected:
  void run() override;

 private:
  QMutex m_mutex;
  bool m_stop = false;
  ProgressCallback m_callback = nullptr;
  void* m_userData = nullptr;
};

}  // namespace dj::dbase
