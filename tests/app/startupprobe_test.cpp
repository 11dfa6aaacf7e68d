// The start-up probe: one line once the main window has painted and the
// event loop has gone idle, in process and from the real program.
#include "app/startupprobe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "tests/support/buildtree.h"
#include "tests/support/testenv.h"

namespace {

using dj::main::StartupProbe;

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The line's two numbers, or {-1, -1} when it is not one probe line.
std::pair<qint64, qint64> parseLine(const QByteArray& text) {
  static const QRegularExpression line("^(\\d+) ms (\\d+) kB\\n$");
  const QRegularExpressionMatch match = line.match(QString::fromLatin1(text));
  if (!match.hasMatch()) return {-1, -1};
  return {match.captured(1).toLongLong(), match.captured(2).toLongLong()};
}

// Runs the event loop until it next waits for events.
void runUntilIdle() {
  QEventLoop loop;
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                   &loop, &QEventLoop::quit, Qt::QueuedConnection);
  QTimer::singleShot(0, &loop, [] {});
  loop.exec();
}

// Runs the event loop until the probe writes its line, or 30 s pass.
void waitForLine(StartupProbe& probe) {
  QEventLoop loop;
  QObject::connect(&probe, &StartupProbe::lineWritten, &loop, &QEventLoop::quit);
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
  watchdog.start(30000);
  loop.exec();
}

qint64 residentFromStatm() {
  QFile file("/proc/self/statm");
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = file.readAll().split(' ');
  return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE) / 1024;
}

TEST(StartupProbe, WritesOneLineAfterTheNamedWindowsFirstPaintOnceTheLoopIsIdle) {
  QElapsedTimer sinceTestStart;
  sinceTestStart.start();
  const QString path = QDir(dj::test::homeDir()).filePath("probe.txt");
  StartupProbe probe(path, "main-window");

  // Another window painting, and the loop going idle, write nothing.
  QWidget other;
  other.setObjectName("splash");
  other.resize(200, 100);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  runUntilIdle();
  EXPECT_FALSE(QFile::exists(path));

  QWidget window;
  window.setObjectName("main-window");
  window.resize(400, 300);
  // The line is written after this, and the process began before this test
  // did: the line's time is at least this one.
  const qint64 beforeShow = sinceTestStart.elapsed();
  window.show();
  waitForLine(probe);
  ASSERT_TRUE(probe.written());
  const qint64 resident = residentFromStatm();

  const QByteArray text = contents(path);
  const auto [ms, kb] = parseLine(text);
  ASSERT_GE(ms, 0) << text.data();
  EXPECT_GE(ms, beforeShow - 20);  // the kernel's start time has 10 ms ticks
  EXPECT_LT(ms, 600000);
  EXPECT_GT(kb, resident / 2);
  EXPECT_LT(kb, resident * 2);

  // Once only: later frames and idle loops leave the file alone.
  QFile::remove(path);
  window.resize(500, 300);
  window.update();
  QTest::qWait(0);
  runUntilIdle();
  runUntilIdle();
  EXPECT_FALSE(QFile::exists(path));
}

// Work the window waits for (the library's tracks) holds the line back
// however often the loop goes idle; its release lets the line out.
TEST(StartupProbe, AHeldLineWaitsForItsRelease) {
  const QString path = QDir(dj::test::homeDir()).filePath("held.txt");
  StartupProbe probe(path, "main-window");
  probe.hold();
  QWidget window;
  window.setObjectName("main-window");
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (int i = 0; i < 3; ++i) runUntilIdle();
  EXPECT_FALSE(probe.written());
  EXPECT_FALSE(QFile::exists(path));

  QTimer::singleShot(0, &probe, &StartupProbe::release);
  waitForLine(probe);
  ASSERT_TRUE(probe.written());
  EXPECT_GT(parseLine(contents(path)).first, 0);
}

// The program started with the variable writes the line and logs the
// start-up's steps with their times.
TEST(StartupProbe, TheProgramWritesTheLineAndTracesItsStart) {
  const QString path = QDir(dj::test::homeDir()).filePath("start.txt");
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ORVATO_STARTUP_PROBE", path);
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(dj::test::buildFile(ORVATO_BINARY), {});
  // Until the line is there or the program has ended; the watchdogs only
  // keep a hung program from hanging the test, a loaded machine starts and
  // ends it slowly.
  ASSERT_TRUE(program.waitForStarted(60000));
  QByteArray output;
  QElapsedTimer watchdog;
  watchdog.start();
  while (!contents(path).endsWith('\n') && watchdog.elapsed() < 180000 &&
         program.state() == QProcess::Running) {
    program.waitForReadyRead(100);
    output += program.readAll();
  }
  const QByteArray text = contents(path);
  program.terminate();
  const bool finished = program.waitForFinished(60000);
  output += program.readAll();
  if (!finished) program.kill();
  ASSERT_TRUE(finished) << output.data();
  EXPECT_EQ(program.exitCode(), 0) << output.data();

  const auto [ms, kb] = parseLine(text);
  EXPECT_GT(ms, 0) << text.data();
  EXPECT_GT(kb, 10000) << text.data();
  for (const char* step :
       {"main: sound modules", "init: settings", "init: engine", "library: tracks read",
        "library: tracks handed over", "init: window", "init: controllers", "init: window shown",
        "dj::main::MainController::init",
        "dj::audio::BassControl::receivePerformRealInit"}) {
    EXPECT_TRUE(output.contains(QByteArray("orvato: END__: ") + step + " - Took "))
        << step << "\n"
        << output.data();
  }
}

}  // namespace
