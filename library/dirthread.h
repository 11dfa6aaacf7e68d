#pragma once

#include <QMutex>
#include <QThread>

namespace dj::dbase {

// Lists single folders for the browser tree on request. Nothing requests a
// listing yet: the thread starts, finds no work and ends.
class DirThread : public QThread {
  Q_OBJECT
 public:
  explicit DirThread(QObject* parent = nullptr);
  ~DirThread() override;

  // Asks the thread to end and waits until it has.
  void stop();

 protected:
  void run() override;

 private:
  QMutex m_mutex;
  bool m_stop = false;
};

}  // namespace dj::dbase
