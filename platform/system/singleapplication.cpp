/*
 * Decides by a lock file which process is the first for a key, and carries text from later ones to
 * it over a local socket. The constructor settles the role: the lock's holder listens, any other
 * only sets the flag that sendMessage requires. On the listening side, readConnection gathers a
 * frame, answers it, emits the text and may then raise the window.
 */
#include "platform/system/singleapplication.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>

namespace {
// A message is a 32-bit length and that many bytes of UTF-8; the receiver
// answers one byte once it has it all.
constexpr qint32 kMaxMessageBytes = 1 << 20;
}  // namespace

QString SingleApplication::keyForFolder(const QString& dataFolder) {
  // Cleaning first gives "/data/x/" and "/data//x" the same key.
  const QByteArray digest =
      QCryptographicHash::hash(QDir::cleanPath(dataFolder).toUtf8(), QCryptographicHash::Sha1);
  return "orvato-" + QString::fromLatin1(digest.toHex().left(16));
}

SingleApplication::SingleApplication(int& argc, char** argv, const QString& key)
    : QApplication(argc, argv), m_socketName(key) {
  m_lock = new QLockFile(QDir::tempPath() + "/" + key + ".lock");
  m_lock->setStaleLockTime(0);  // only a live process holds it
  if (!m_lock->tryLock(0)) {
    m_otherRunning = true;
    return;
  }
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  // Must follow the lock: without it, this could remove the socket of a live instance.
  QLocalServer::removeServer(m_socketName);  // left over by a crashed run
  m_server->listen(m_socketName);
  connect(m_server, &QLocalServer::newConnection, this, &SingleApplication::readConnection);
}

SingleApplication::~SingleApplication() {
  // The server goes before the lock, so that a successor cannot start listening on the name while
  // this one is still closing it.
  delete m_server;
  m_server = nullptr;
  delete m_lock;
}

bool SingleApplication::sendMessage(const QString& text, int timeoutMs) {
  if (!m_otherRunning) return false;
  QLocalSocket socket;
  socket.connectToServer(m_socketName);
  if (!socket.waitForConnected(timeoutMs)) return false;
  const QByteArray payload = text.toUtf8();
  QByteArray frame;
  QDataStream(&frame, QIODevice::WriteOnly) << qint32(payload.size());
  frame += payload;
  socket.write(frame);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // Written bytes may still sit unread, so only the receiver's answer counts as delivery.
  return socket.waitForReadyRead(timeoutMs) && socket.read(1) == "1";
}

void SingleApplication::readConnection() {
  QLocalSocket* socket = m_server->nextPendingConnection();
  if (!socket) return;
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  auto readMessage = [this, socket] {
    if (socket->bytesAvailable() < 4) return;
    qint32 size = 0;
    // Peeking keeps the length in the buffer, so each readyRead starts over from the frame's
    // beginning. For "hi" the frame is 6 bytes: with 5 there, nothing is consumed yet.
    QDataStream(socket->peek(4)) >> size;
    if (size < 0 || size > kMaxMessageBytes) {
      socket->abort();
      return;
    }
    if (socket->bytesAvailable() < 4 + size) return;
    socket->read(4);
    const QString message = QString::fromUtf8(socket->read(size));
    socket->write("1");
    // Sent before the signal, as a slow slot would otherwise keep the sender waiting.
    socket->flush();
    emit messageReceived(message);
    if (m_activateOnMessage) activateWindow();
  };
  connect(socket, &QLocalSocket::readyRead, this, readMessage);
  readMessage();  // the message may already be waiting
}

void SingleApplication::setActivationWindow(QWidget* window, bool activateOnMessage) {
  m_window = window;
  m_activateOnMessage = activateOnMessage;
}

void SingleApplication::activateWindow() {
  if (!m_window) return;
  // Clears just the minimized bit, so a maximized window stays maximized.
  m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
  m_window->raise();
  m_window->activateWindow();
}
