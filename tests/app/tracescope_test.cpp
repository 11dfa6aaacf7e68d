/*
 * Checks the begin and end lines a TraceScope writes, the sink each line goes to, and tracing and
 * logging from other threads; the bounds of clamp_value are checked here too. The clock and the
 * sinks are set through static functions and so outlast a test's locals. Each test that sets them
 * therefore sets them back to empty before its captured variables go.
 */
#include "app/tracescope.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <atomic>
#include <thread>
#include <vector>

#include "app/logger.h"

TEST(TraceScope, LinesAndDurationsFromAnInjectedClock) {
  struct Case {
    double seconds;
    const char* tail;
  } cases[] = {
      {0.0123, " - Took 0.012s"},
      {1.5, " - Took 1.5s"},
      {4.9, " - Took 4.9s"},
      {5.0, " - DELAY Took (quite long) 5s"},
      {12.7, " - DELAY Took (quite long) 13s"},
  };
  // The time is given to two significant digits, so 0.0123 reads 0.012 and 12.7 reads 13. The
  // delay wording starts at exactly 5 seconds.
  for (const Case& c : cases) {
    double now = 100.0;
    QStringList lines;
    TraceScope::setClock([&now] { return now; });
    TraceScope::setSink([&lines](const QString& line) { lines << line; });
    {
      // The end line is written when the scope is destroyed, so the clock has to move inside this
      // block.
      TraceScope scope("dj::dbase::ITunesImporter::~ITunesImporter");
      now += c.seconds;
    }
    // Comes before the assertions: a failing ASSERT returns at once and would leave lambdas
    // holding references to dead locals.
    TraceScope::setClock({});
    TraceScope::setSink({});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "orvato: BEGIN: dj::dbase::ITunesImporter::~ITunesImporter");
    EXPECT_EQ(lines[1], QString("orvato: END__: dj::dbase::ITunesImporter::~ITunesImporter") + c.tail);
  }
}

// A step's end line, the one with its time, goes to the step sink when
// there is one; its begin line and every line of other scopes to the sink.
TEST(TraceScope, AStepsEndGoesToTheStepSink) {
  struct Case {
    TraceScope::Kind kind;
    bool stepSink;
    int toSink, toStepSink;
  } cases[] = {{TraceScope::Step, true, 1, 1},
               {TraceScope::Step, false, 2, 0},
               {TraceScope::Detail, true, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.kind << (c.stepSink ? " with" : " without") << " step sink");
    QStringList lines, stepLines;
    TraceScope::setSink(
        [&lines](const QString& line) { lines << line; },
        c.stepSink ? TraceScope::Sink([&stepLines](const QString& line) { stepLines << line; })
                   : TraceScope::Sink());
    { TraceScope scope("init: engine", c.kind); }
    TraceScope::setSink({});
    EXPECT_EQ(lines.size(), c.toSink);
    EXPECT_EQ(stepLines.size(), c.toStepSink);
    EXPECT_EQ(lines.value(0), "orvato: BEGIN: init: engine");
    // Joining the two lists puts the end line last whichever sink received it.
    EXPECT_TRUE((lines + stepLines).last().startsWith("orvato: END__: init: engine - Took "));
  }
}

// A worker thread's scope leaves the application's objects alone (they
// belong to the GUI thread) and writes the same lines.
TEST(TraceScope, WorkerThreadsTraceWithoutTouchingTheApplication) {
  // Static because the message handler is a plain function pointer: its lambda can't capture, but
  // it can use a static.
  static QStringList warnings;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings << message; });
  QStringList lines;
  TraceScope::setSink([&lines](const QString& line) { lines << line; });
  const auto children = QCoreApplication::instance()->children().size();
  // The join makes it sound to read the lines and warnings afterwards without a lock.
  std::thread([] { TraceScope scope("dj::audio::BassDetectBPMThread::run"); }).join();
  TraceScope::setSink({});
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  EXPECT_EQ(QCoreApplication::instance()->children().size(), children);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "orvato: BEGIN: dj::audio::BassDetectBPMThread::run");
}

// The two bounds may come in either order: 7 with bounds 5 and 1 gives 5, and 0 gives 1.
TEST(ClampValue, EitherOrderOfBounds) {
  struct Case {
    float x, a, b, expected;
  } cases[] = {{3, 5, 1, 3}, {7, 5, 1, 5}, {0, 5, 1, 1}, {0, 1, 5, 1}, {9, 1, 5, 5}, {2, 2, 2, 2}};
  for (const Case& c : cases) EXPECT_EQ(dj::clamp_value(c.x, c.a, c.b), c.expected);
}

// The messages reach the log as they were written, in their category.
TEST(Logger, FormatCharactersInTextAreHarmlessFromManyThreads) {
  // Atomic, since the handler runs on whichever of the eight threads is logging.
  static std::atomic<int> whole{0};
  static std::atomic<int> other{0};
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        // Compares the whole text, so a message cut short, or one whose % sequences were taken as
        // a format, counts as other. The 9000 trailing characters would expose a shorter fixed
        // buffer.
        const bool same = type == QtInfoMsg && QByteArray(context.category) == "orvato.notes" &&
                          text == "%s%s%n %d /music/100%.mp3" + QString(9000, 'x');
        ++(same ? whole : other);
      });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      for (int k = 0; k < 100; ++k) Logger::log("%s%s%n %d /music/100%.mp3" + QString(9000, 'x'));
    });
  for (auto& t : threads) t.join();
  qInstallMessageHandler(previous);
  EXPECT_EQ(Logger::instance(), Logger::instance());
  // 8 threads times 100 messages: none may be lost or written twice.
  EXPECT_EQ(whole.load(), 800);
  EXPECT_EQ(other.load(), 0);
}
