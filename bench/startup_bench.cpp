// The program's start with the 100,000-track library: the real bin/orvato
// started five times, each under its own `xvfb-run -a`, in one private home
// that holds the library, with a private JACK dummy server as the output.
// The start-up probe (ORVATO_STARTUP_PROBE) gives each start's time to a
// usable window and its resident memory, which is read again a few seconds
// later, once the engine's start-up loads are done; the trace lines of the
// program's log break the time down by step. Each start is closed by
// SIGTERM, as a logout closes it.
//
// The machine's load (/proc/loadavg) is printed at the run's start and end
// and with each start's figures, and the summary carries it as counters.
//
//   bench_startup [benchmark flags]
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/machineload.h"
#include "bench/privatehome.h"
#include "tests/platform/sound/jackserver.h"

namespace {

constexpr int kStarts = 5;
constexpr int kTimeoutMs = 120000;
// The engine goes on loading the pads' and the sequencer's sounds on its
// thread after the window is usable: memory is read again this long after
// the probe's line, once that work is done.
constexpr int kSettleMs = 5000;

QString g_root;  // the private home

struct Start {
  qint64 ms = -1;
  qint64 kb = -1;
  double guiCpuMs = -1;         // the GUI thread's own CPU time (user + system)
  double processCpuMs = -1;     // every thread's
  // Read together from smaps just after the probe's line (the engine's
  // thread may connect to JACK between the probe and this reading, so the
  // two are taken from one reading, not mixed with the probe's VmRSS):
  qint64 rssKb = -1;      // every mapping's resident kB (VmRSS then)
  qint64 jackShmKb = -1;  // of which the JACK server's shared memory
  qint64 shmemKb = -1;    // RssShmem: every resident shared-memory page
  // The same, kSettleMs after the probe's line.
  qint64 settledRssKb = -1;
  qint64 settledJackShmKb = -1;
  dj::bench::MachineLoad settledLoad;  // read with the settled figures
  QMap<QString, double> steps;  // trace scope -> seconds
  QByteArray log;
  dj::bench::MachineLoad load;  // read with the figures just after the probe's line
};

// The trace scopes' end lines: "orvato: END__: <name> - Took 0.52s".
QMap<QString, double> stepsOf(const QByteArray& log) {
  static const QRegularExpression end(
      "orvato: END__: (.+) - (?:DELAY )?Took (?:\\(quite long\\) )?"
      "([0-9.e+-]+)s");
  QMap<QString, double> steps;
  auto it = end.globalMatch(QString::fromLocal8Bit(log));
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    steps.insert(m.captured(1), m.captured(2).toDouble());
  }
  return steps;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// User plus system time, in ms, from a /proc stat file (fields 14 and 15,
// after the command's name in parentheses).
double cpuMsOf(const QString& statPath) {
  const QByteArray stat = readAll(statPath);
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0) return -1;
  const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
  constexpr int kUtime = 14 - 3;  // the fields after the name begin with field 3
  if (fields.size() <= kUtime + 1) return -1;
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  return double(fields[kUtime].toLongLong() + fields[kUtime + 1].toLongLong()) * 1000.0 /
         double(perSecond);
}

// The resident kB of all of a process's mappings, and of its mappings of
// the JACK server's shared memory (/dev/shm/jack*): the server's buffers
// that the engine's client maps, counted in VmRSS though the server owns
// them. One reading of smaps, so the two agree.
void rssOf(const QString& smapsPath, qint64* totalKb, qint64* jackKb) {
  const QList<QByteArray> lines = readAll(smapsPath).split('\n');
  *totalKb = 0;
  *jackKb = 0;
  bool jack = false;
  for (const QByteArray& line : lines) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.isEmpty()) continue;
    // A mapping's first line: "start-end perms offset dev inode [path]".
    if (fields[0].contains('-') && !fields[0].endsWith(':')) {
      jack = fields.size() >= 6 && fields[5].startsWith("/dev/shm/jack");
    } else if (fields[0] == "Rss:" && fields.size() >= 2) {
      *totalKb += fields[1].toLongLong();
      if (jack) *jackKb += fields[1].toLongLong();
    }
  }
}

// A field of /proc/<pid>/status in kB ("RssShmem:   1234 kB").
qint64 statusKbOf(const QString& statusPath, const QByteArray& name) {
  for (const QByteArray& line : readAll(statusPath).split('\n'))
    if (line.startsWith(name + ':')) return line.mid(name.size() + 1).simplified().split(' ')[0].toLongLong();
  return -1;
}

// One start under its own X server; false with the log when no probe line
// came.
bool startOnce(Start& start, QString* why) {
  const QString probe = g_root + "/probe.txt";
  const QString pidFile = g_root + "/orvato.pid";
  QFile::remove(probe);
  QFile::remove(pidFile);
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ORVATO_STARTUP_PROBE", probe);
  env.insert("QT_QPA_PLATFORM", "xcb");
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  // The shell notes the program's pid and becomes the program.
  program.start("xvfb-run", {"-a", "-s", "-screen 0 1920x1080x24 -dpi 96 -nolisten tcp", "sh", "-c",
                             "echo $$ > \"$1\"; exec \"$0\"",
                             QCoreApplication::applicationDirPath() + "/" ORVATO_BINARY, pidFile});
  if (!program.waitForStarted(10000)) {
    *why = "xvfb-run did not start";
    return false;
  }
  QElapsedTimer timer;
  timer.start();
  while (readAll(probe).isEmpty() && timer.elapsed() < kTimeoutMs &&
         program.state() == QProcess::Running) {
    program.waitForReadyRead(20);
    start.log += program.readAll();
  }
  const QByteArray line = readAll(probe);
  const pid_t pid = readAll(pidFile).trimmed().toInt();
  // Read at most a poll's interval after the line: the time a loaded
  // machine gave the start, which the wall-clock figure does not show.
  start.load = dj::bench::machineLoad();
  if (pid > 0) {
    start.guiCpuMs = cpuMsOf(QString("/proc/%1/task/%1/stat").arg(pid));
    start.processCpuMs = cpuMsOf(QString("/proc/%1/stat").arg(pid));
    rssOf(QString("/proc/%1/smaps").arg(pid), &start.rssKb, &start.jackShmKb);
    start.shmemKb = statusKbOf(QString("/proc/%1/status").arg(pid), "RssShmem");
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < kSettleMs && program.state() == QProcess::Running) {
      program.waitForReadyRead(50);
      start.log += program.readAll();
    }
    if (program.state() == QProcess::Running) {
      rssOf(QString("/proc/%1/smaps").arg(pid), &start.settledRssKb, &start.settledJackShmKb);
      start.settledLoad = dj::bench::machineLoad();
    }
  }
  if (pid > 0) ::kill(pid, SIGTERM);
  if (!program.waitForFinished(kTimeoutMs)) {
    if (pid > 0) ::kill(pid, SIGKILL);
    program.kill();
    program.waitForFinished(5000);
  }
  start.log += program.readAll();
  const QList<QByteArray> fields = line.simplified().split(' ');
  if (fields.size() != 4) {
    *why = "no probe line; the program's log:\n" + QString::fromLocal8Bit(start.log);
    return false;
  }
  start.ms = fields[0].toLongLong();
  start.kb = fields[2].toLongLong();
  start.steps = stepsOf(start.log);
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The steps of the breakdown, as the trace scopes name them.
const char* const kSteps[][2] = {
    {"main: sound modules", "sound_modules_ms"},
    {"init: settings", "settings_ms"},
    {"init: engine", "engine_ms"},
    {"library: tracks read", "library_read_ms"},  // on a worker, beside engine and window
    {"library: tracks read ahead", "library_read_ahead_ms"},  // the same, begun in main()
    {"library: tracks handed over", "library_handover_ms"},
    {"init: window", "window_ms"},
    {"init: controllers", "controllers_ms"},
    {"init: window shown", "window_shown_ms"},
    {"dj::main::MainController::init", "init_ms"},
    {"dj::audio::BassControl::receivePerformRealInit", "engine_thread_init_ms"},
};

void BM_StartToUsableWindow(benchmark::State& state) {
  std::vector<Start> starts;
  const dj::bench::MachineLoad loadBefore = dj::bench::machineLoad();
  dj::bench::printMachineLoad("the start of the run");
  for (auto _ : state) {
    Start start;
    QString why;
    if (!startOnce(start, &why)) {
      std::fprintf(stderr, "%s\n", qPrintable(why));
      state.SkipWithError("a start failed");
      return;
    }
    state.SetIterationTime(double(start.ms) / 1000.0);
    std::fprintf(stderr,
                 "start %zu: %lld ms, VmRSS %lld kB; just after: %lld kB, %lld kB of it the JACK "
                 "server's shared memory, %lld kB without it (RssShmem %lld kB); CPU %.0f ms "
                 "(GUI thread %.0f ms); %s\n",
                 starts.size() + 1, static_cast<long long>(start.ms),
                 static_cast<long long>(start.kb), static_cast<long long>(start.rssKb),
                 static_cast<long long>(start.jackShmKb),
                 static_cast<long long>(start.rssKb - start.jackShmKb),
                 static_cast<long long>(start.shmemKb), start.processCpuMs, start.guiCpuMs,
                 dj::bench::describeLoad(start.load).c_str());
    std::fprintf(
        stderr,
        "  settled (%d ms later): %lld kB, %lld kB without the JACK server's shared memory; %s\n",
        kSettleMs, static_cast<long long>(start.settledRssKb),
        static_cast<long long>(start.settledRssKb - start.settledJackShmKb),
        dj::bench::describeLoad(start.settledLoad).c_str());
    for (auto it = start.steps.cbegin(); it != start.steps.cend(); ++it)
      std::fprintf(stderr, "  %-50s %.3g s\n", qPrintable(it.key()), it.value());
    starts.push_back(std::move(start));
  }
  const dj::bench::MachineLoad loadAfter = dj::bench::machineLoad();
  dj::bench::printMachineLoad("the end of the run");
  std::vector<double> ms, kb, kbWithoutJack, jackKb, gui, cpu, settled, settledWithoutJack;
  for (const Start& s : starts) {
    ms.push_back(double(s.ms));
    kb.push_back(double(s.kb));
    kbWithoutJack.push_back(double(s.rssKb - s.jackShmKb));
    jackKb.push_back(double(s.jackShmKb));
    settled.push_back(double(s.settledRssKb));
    settledWithoutJack.push_back(double(s.settledRssKb - s.settledJackShmKb));
    gui.push_back(s.guiCpuMs);
    cpu.push_back(s.processCpuMs);
  }
  state.counters["gui_cpu_ms"] = median(gui);
  state.counters["process_cpu_ms"] = median(cpu);
  state.counters["median_ms"] = median(ms);
  state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());
  // Memory in decimal MB (the kernel's kB are KiB), the worst start's and
  // the median.
  constexpr double kMbPerKb = 1024.0 / 1e6;
  const auto memory = [&state](const std::string& name, const std::vector<double>& kbs) {
    state.counters[name + "_mb_max"] = *std::max_element(kbs.begin(), kbs.end()) * kMbPerKb;
    state.counters[name + "_mb_median"] = median(kbs) * kMbPerKb;
  };
  memory("vmrss", kb);
  // Resident memory less the JACK server's shared memory the engine's
  // client maps, both from one reading of smaps just after the probe's line.
  memory("vmrss_without_jack_shm", kbWithoutJack);
  state.counters["jack_shm_mb_median"] = median(jackKb) * kMbPerKb;
  // Once the engine's start-up loads are done (kSettleMs after the line).
  memory("settled", settled);
  memory("settled_without_jack_shm", settledWithoutJack);
  for (const auto& step : kSteps) {
    std::vector<double> times;
    for (const Start& s : starts) times.push_back(s.steps.value(step[0], 0.0) * 1000.0);
    state.counters[step[1]] = median(times);
  }
  // The one-minute load average before the first start, at each start's
  // figures (their median) and after the last.
  std::vector<double> loads, settledLoads;
  for (const Start& s : starts) {
    loads.push_back(s.load.oneMinute);
    settledLoads.push_back(s.settledLoad.oneMinute);
  }
  state.counters["load_1min_before"] = loadBefore.oneMinute;
  state.counters["load_1min_median"] = median(loads);
  state.counters["load_1min_settled_median"] = median(settledLoads);
  state.counters["load_1min_after"] = loadAfter.oneMinute;
}
BENCHMARK(BM_StartToUsableWindow)
    ->Iterations(kStarts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int prepared = dj::bench::prepareHomeChild(argc, argv);
  if (prepared >= 0) return prepared;
  QTemporaryDir home(QDir::tempPath() + "/orvato-bench-XXXXXX");
  g_root = home.path();
  dj::bench::usePrivateHome(g_root);
  dj::test::JackServer jack;
  std::string why;
  if (!jack.start(&why)) {
    std::fprintf(stderr, "no JACK dummy server: %s\n", why.c_str());
    return 1;
  }
  QCoreApplication app(argc, argv);
  if (!dj::bench::prepareHome()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
