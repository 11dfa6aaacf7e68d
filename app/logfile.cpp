/*
 * Appends lines to a size-capped log file, rotates it under older names, and routes Qt's messages
 * into it. Between installLogFile and removeLogFile, handleMessage formats a message, passes it to
 * the handler that was there before, or to stderr, and then writes it to g_file. m_mutex guards
 * one LogFile's descriptor and size, g_mutex the shared file and the previous handler; where both
 * are needed, g_mutex is taken first.
 */
#include "app/logfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/tracescope.h"

namespace dj {

namespace {

constexpr int kOlderFiles = 2;

// Writes all of data, going on after a signal or a partial write; false
// when the file takes no more (a full disk).
bool writeAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size_t(size));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

}  // namespace

LogFile::LogFile(const QString& folder, qint64 capBytes)
    : m_folder(folder), m_cap(qMax<qint64>(capBytes, 1024)) {
  std::lock_guard lock(m_mutex);
  open();
}

LogFile::~LogFile() {
  std::lock_guard lock(m_mutex);
  if (m_fd >= 0) ::close(m_fd);
}

bool LogFile::isOpen() const {
  std::lock_guard lock(m_mutex);
  return m_fd >= 0;
}

QString LogFile::fileName(const QString& folder, int age) {
  return age == 0 ? folder + QStringLiteral("/orvato.log")
                  : folder + QStringLiteral("/orvato.%1.log").arg(age);
}

void LogFile::open() {
  const QByteArray path = QFile::encodeName(fileName(m_folder));
  m_fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  struct stat status {};
  // An existing log is appended to, so the size it already has counts toward the cap.
  m_size = m_fd >= 0 && ::fstat(m_fd, &status) == 0 ? qint64(status.st_size) : 0;
}

// Needs m_mutex held by the caller, as open() does.
void LogFile::rotate() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  // Oldest first: orvato.1.log replaces orvato.2.log, then orvato.log becomes orvato.1.log. The
  // other way round, orvato.log would overwrite orvato.1.log before it had moved on.
  for (int age = kOlderFiles; age > 0; --age) {
    const QByteArray from = QFile::encodeName(fileName(m_folder, age - 1));
    const QByteArray to = QFile::encodeName(fileName(m_folder, age));
    ::rename(from.constData(), to.constData());
  }
  open();
}

void LogFile::write(const QByteArray& line) {
  // The cap is at least 1024 bytes, so a quarter of it plus the line break fits into an empty
  // file.
  const qint64 longest = m_cap / 4;
  QByteArray text = line.size() > longest ? line.left(longest) : line;
  text += '\n';
  std::lock_guard lock(m_mutex);
  if (m_fd < 0) return;
  // With a cap of 1024 and 900 bytes held, a text of 200 rotates first. An empty file is not
  // rotated.
  if (m_size > 0 && m_size + text.size() > m_cap) {
    rotate();
    if (m_fd < 0) return;
  }
  if (writeAll(m_fd, text.constData(), text.size())) m_size += text.size();
}

// --- The message handler -----------------------------------------------------

namespace {

// The trace scopes' lines: the steps' times, and the rest when asked for.
Q_LOGGING_CATEGORY(lcTrace, "orvato.trace", QtInfoMsg)

std::mutex g_mutex;
LogFile* g_file = nullptr;
QtMessageHandler g_previous = nullptr;

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  QtMessageHandler previous;
  {
    std::lock_guard lock(g_mutex);
    // Copied so that the lock is free again while the previous handler runs.
    previous = g_previous;
  }
  const QByteArray line = qFormatLogMessage(type, context, message).toUtf8();
  if (previous)
    previous(type, context, message);
  else
    std::fprintf(stderr, "%s\n", line.constData());
  std::lock_guard lock(g_mutex);
  if (g_file) g_file->write(line);
}

}  // namespace

void installLogFile(const QString& folder) {
  auto* file = new LogFile(folder);
  file->write(QStringLiteral("--- %1 started %2 (process %3)")
                  .arg(QCoreApplication::applicationName(),
                       QDateTime::currentDateTime().toString(Qt::ISODate))
                  .arg(QCoreApplication::applicationPid())
                  .toUtf8());
  {
    std::lock_guard lock(g_mutex);
    delete g_file;
    g_file = file;
    const QtMessageHandler previous = qInstallMessageHandler(&handleMessage);
    // On a second install the handler replaced is handleMessage itself; stored as the previous
    // one, it would call itself without end.
    if (previous != &handleMessage) g_previous = previous;
  }
  // The category starts at info level, so the first sink's debug lines are dropped unless a
  // logging rule turns them on.
  TraceScope::setSink([](const QString& line) { qCDebug(lcTrace).noquote() << line; },
                      [](const QString& line) { qCInfo(lcTrace).noquote() << line; });
}

void removeLogFile() {
  TraceScope::setSink({});
  QtMessageHandler previous;
  {
    std::lock_guard lock(g_mutex);
    previous = g_previous;
  }
  // Put back first: a message from now on goes where it went before.
  qInstallMessageHandler(previous);
  // A handleMessage call still running on another thread takes the same lock, so it writes before
  // the delete or finds g_file null.
  std::lock_guard lock(g_mutex);
  delete g_file;
  g_file = nullptr;
  g_previous = nullptr;
}

}  // namespace dj
