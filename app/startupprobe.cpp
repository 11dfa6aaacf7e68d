#include "app/startupprobe.h"

#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>
#include <ctime>

namespace dj::main {

namespace {

QByteArray readProcFile(const char* path) {
  // The files under /proc report a size of 0: read until the end.
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

StartupProbe::StartupProbe(QString path, QString windowName, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_windowName(std::move(windowName)) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

StartupProbe::~StartupProbe() { disconnect(m_idle); }

std::unique_ptr<StartupProbe> StartupProbe::fromEnvironment(const QString& windowName) {
  const QString path = qEnvironmentVariable("ORVATO_STARTUP_PROBE");
  if (path.isEmpty()) return nullptr;
  return std::make_unique<StartupProbe>(path, windowName);
}

qint64 StartupProbe::millisecondsSinceProcessStart() {
  // Field 22, the start time in clock ticks since boot, follows the
  // command's name, which is in parentheses and may hold spaces.
  const QByteArray stat = readProcFile("/proc/self/stat");
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0) return -1;
  const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
  constexpr int kStartTime = 22 - 3;  // the fields after the name begin with field 3
  if (fields.size() <= kStartTime) return -1;
  bool ok = false;
  const qint64 ticks = fields[kStartTime].toLongLong(&ok);
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (!ok || perSecond <= 0) return -1;
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  return nowMs - ticks * 1000 / perSecond;
}

qint64 StartupProbe::residentKilobytes() {
  const QByteArray status = readProcFile("/proc/self/status");
  for (const QByteArray& line : status.split('\n')) {
    if (!line.startsWith("VmRSS:")) continue;
    bool ok = false;
    const qint64 kb = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
    return ok ? kb : -1;
  }
  return -1;
}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Paint || m_painted || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (!widget->isWindow() || widget->objectName() != m_windowName) return false;
  // The window paints all of its children and flushes the frame before the
  // loop looks for more events; the line is written when it finds none.
  m_painted = true;
  QCoreApplication::instance()->removeEventFilter(this);
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
    m_idle =
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &StartupProbe::write);
  return false;
}

void StartupProbe::release() {
  if (m_holds > 0) --m_holds;
}

void StartupProbe::write() {
  // Still held: the next time the loop goes idle asks again.
  if (m_holds > 0 && !m_written) return;
  disconnect(m_idle);
  if (m_written) return;
  m_written = true;
  const QByteArray line = QByteArray::number(millisecondsSinceProcessStart()) + " ms " +
                          QByteArray::number(residentKilobytes()) + " kB\n";
  QFile file(m_path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(line);
  emit lineWritten();
}

}  // namespace dj::main
