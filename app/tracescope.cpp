#include "app/tracescope.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include "app/clock.h"

namespace {

QMutex g_seamMutex;
TraceScope::Clock g_clock;
TraceScope::Sink g_sink;
TraceScope::Sink g_stepSink;

double now() {
  QMutexLocker lock(&g_seamMutex);
  return g_clock ? g_clock() : dj::common::seconds_since_start();
}

void emitLine(const QString& line, bool stepEnd = false) {
  TraceScope::Sink sink;
  {
    QMutexLocker lock(&g_seamMutex);
    sink = stepEnd && g_stepSink ? g_stepSink : g_sink;
  }
  // Without a sink (the tools, the tests) trace lines go nowhere: they are
  // the program's start-up record, not notes for every run.
  if (sink) sink(line);
}

// The indentation put in front of every trace line: the text of the
// application's child object named "DEBUG_indent" (nothing changes it).
class Indent : public QObject {
  Q_OBJECT
 public:
  explicit Indent(QObject* parent) : QObject(parent) { setObjectName("DEBUG_indent"); }
  QString text;
};

QString indentation() {
  QCoreApplication* app = QCoreApplication::instance();
  // Worker threads trace too; the application's children belong to its own
  // thread, and the text is empty until something sets it.
  if (!app || QThread::currentThread() != app->thread()) return {};
  auto* indent = app->findChild<Indent*>("DEBUG_indent", Qt::FindDirectChildrenOnly);
  if (!indent) indent = new Indent(app);
  return indent->text;
}

}  // namespace

void TraceScope::setClock(Clock clock) {
  QMutexLocker lock(&g_seamMutex);
  g_clock = std::move(clock);
}

void TraceScope::setSink(Sink sink, Sink stepSink) {
  QMutexLocker lock(&g_seamMutex);
  g_sink = std::move(sink);
  g_stepSink = std::move(stepSink);
}

QString TraceScope::beginLine(const char* name) {
  return "orvato: " + indentation() + "BEGIN: " + QString::fromLocal8Bit(name);
}

QString TraceScope::endLine(const char* name, double seconds) {
  const QString took = QString::number(seconds, 'g', 2) + "s";
  const QString prefix = "orvato: " + indentation() + "END__: " + QString::fromLocal8Bit(name);
  return seconds < 5.0 ? prefix + " - Took " + took : prefix + " - DELAY Took (quite long) " + took;
}

TraceScope::TraceScope(const char* name, Kind kind) : m_start(now()), m_name(name), m_kind(kind) {
  emitLine(beginLine(m_name));
}

TraceScope::~TraceScope() { emitLine(endLine(m_name, now() - m_start), m_kind == Step); }

namespace dj {

float clamp_value(float x, float a, float b) {
  if (b < a) {
    if (x > a) return a;
    if (x < b) return b;
    return x;
  }
  if (x < a) return a;
  if (x > b) return b;
  return x;
}

}  // namespace dj

#include "tracescope.moc"
