#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

class QLocalServer;
class QLockFile;

// An application object of which only one runs per user data folder. A
// second start finds the first through a lock file and a local socket, hands
// it a message and exits; the first raises its activation window.
class SingleApplication : public QApplication {
  Q_OBJECT
 public:
  // key names the instance; the lock file and the socket derive from it.
  SingleApplication(int& argc, char** argv, const QString& key);
  ~SingleApplication() override;

  // True when another instance with the same key holds the lock.
  bool isRunning() const { return m_otherRunning; }
  // Sends text to the running instance; false when it did not arrive within
  // timeoutMs milliseconds.
  bool sendMessage(const QString& text, int timeoutMs = 5000);
  // The window a message raises and activates.
  void setActivationWindow(QWidget* window, bool activateOnMessage = true);
  QWidget* activationWindow() const { return m_window; }

  // The key of an installation whose data folder is dataFolder.
  static QString keyForFolder(const QString& dataFolder);

 public slots:
  void activateWindow();

 signals:
  void messageReceived(const QString& message);

 private:
  void readConnection();

  QString m_socketName;
  QLockFile* m_lock = nullptr;
  QLocalServer* m_server = nullptr;
  bool m_otherRunning = false;
  QPointer<QWidget> m_window;
  bool m_activateOnMessage = true;
};
