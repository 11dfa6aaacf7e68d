/*
 * Renders a set offline, measures what each mix costs the rendering thread and turns the figures
 * into a text report. run() repeats renderOnce(), which empties and refills m_mixes and m_changes
 * each time, and keeps the least cost per mix over the passes. Within a pass the renderer calls
 * back around each mix: the callback first logs what has just changed, then measures the mix. A
 * mix refers to the log by index, so both vectors have to describe the same sequence of changes.
 * report() reads only what run() left behind.
 */
#include "tools/soak/offlineset.h"

#include <sys/resource.h>
#include <time.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/appsettings.h"
#include "app/uiactions.h"
#include "platform/dsp/rubberbandtimestretcher.h"
#include "tools/render/offlinerenderer.h"
#include "tools/render/scenario.h"
#include "tools/soak/soakset.h"

namespace dj::tools {

namespace {

// Counts only while the calling thread runs, so both readings of a difference must come from the
// same thread.
int64_t threadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

long threadMinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// The headphones on the null device for one render.
struct Headphones {
  Headphones() { NullHeadphones::route(true); }
  ~Headphones() { NullHeadphones::route(false); }
  Headphones(const Headphones&) = delete;
  Headphones& operator=(const Headphones&) = delete;
};

// The processor time, in microseconds, below which the share `q` of the
// sorted times lies.
double quantileUs(const std::vector<int64_t>& sorted, double q) {
  // The index is the size times `q`, cut to a whole number: of 5 times, 0.5 gives index 2, the
  // middle one. The clamp keeps a `q` of 1 inside the vector. An empty vector has no last index to
  // clamp to, so callers rule it out first.
  return double(sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * q))]) * 1e-3;
}

}  // namespace

bool OfflineSet::run(const QString& folder, double seconds, int runs, const QString& output) {
  m_error.clear();
  std::vector<Mix> least;
  for (int r = 0; r < std::max(1, runs); ++r) {
    if (!renderOnce(folder, seconds, output)) return false;
    // The first render supplies the frames, the stretcher work and the change indices; later ones
    // can only lower the time and the faults.
    if (r == 0) {
      least = m_mixes;
      continue;
    }
    if (m_mixes.size() != least.size()) {
      m_error = QStringLiteral("two renders of the set mixed %1 and %2 times")
                    .arg(least.size())
                    .arg(m_mixes.size());
      return false;
    }
    for (size_t i = 0; i < least.size(); ++i) {
      // The two minima are taken apart: 310 us with 4 faults and 290 us with 6 become 290 us with
      // 4.
      least[i].cpuNanos = std::min(least[i].cpuNanos, m_mixes[i].cpuNanos);
      least[i].minorFaults = std::min(least[i].minorFaults, m_mixes[i].minorFaults);
    }
  }
  // The kept indices date from the first render while m_changes is the last one's, so this relies
  // on each render logging the same changes.
  m_mixes = std::move(least);
  return true;
}

bool OfflineSet::renderOnce(const QString& folder, double seconds, const QString& output) {
  m_mixes.clear();
  m_changes.clear();
  RenderJob job = Scenario::job(folder, seconds);
  job.output = output.isEmpty() ? QDir(folder).filePath(QStringLiteral("offline-set.wav")) : output;

  // The rate of the soak's server.
  app_settings::update([](published_settings& s) { s.output_samplerate = kRate; });
  // Declared ahead of the renderer, so it is destroyed after it and the route outlasts the
  // rendering.
  Headphones phones;
  OfflineRenderer renderer;
  renderer.setStepFrames(kPeriodFrames);
  renderer.setAmend([](audio::BassControl* engine, RenderJob& j) {
    // The sweeps come first so that their times are rounded with the rest below.
    SoakSet::addSweeps(engine, j);
    // On a sound card the hands reach the engine between periods: every
    // change here is due at a period's start, so every mix is a period.
    const double period = double(kPeriodFrames) / kRate;
    const auto snap = [period](double& seconds) {
      // A period lasts about 2.667 ms, so 10 ms is 3.75 periods and moves up to 4, or 10.667 ms.
      // The small allowance keeps a time already on a boundary from slipping a whole period
      // through rounding error.
      seconds = std::ceil(seconds / period - 1e-6) * period;
    };
    for (RenderJob::Action& a : j.actions) snap(a.seconds);
    for (RenderJob::Load& l : j.loads) snap(l.seconds);
    for (double& r : j.outputRebuilds) snap(r);
  });
  // One entry per period and some to spare: 60 s needs 22500. Growing the vector mid-render would
  // copy it between timed mixes.
  m_mixes.reserve(size_t(seconds * kRate / kPeriodFrames) + 1024);
  int effectOn = -1;
  int lastChange = -1;
  renderer.setAroundMix([this, &effectOn, &lastChange](const OfflineRenderer::Step& step,
                                                       const std::function<void()>& mix) {
    // Logged before the mix runs, so the first mix to play a change already points at it.
    if (step.actionCount > 0 || step.loaded || step.rebuilt) {
      QStringList what;
      if (step.loaded) what << QStringLiteral("track load");
      if (step.rebuilt) what << QStringLiteral("outputs rebuilt");
      for (size_t i = 0; i < step.actionCount; ++i) {
        const RenderJob::Action& a = step.actions[i];
        what << QStringLiteral("%1 %2 %3")
                    .arg(action_name(a.action))
                    .arg(a.channel)
                    .arg(a.value.value);
      }
      m_changes.push_back({step.frame, what.join(QStringLiteral(", "))});
      lastChange = int(m_changes.size()) - 1;
      // The set switches one effect on at a time.
      for (size_t i = 0; i < step.actionCount; ++i) {
        // Taken in order, so a disable followed by an enable in the same step leaves the new
        // effect on. The effect gets an entry of its own, whose short text report() uses as a
        // label, while lastChange stays on the full list.
        const QString name = action_name(step.actions[i].action);
        if (name == QLatin1String("disable_effect")) effectOn = -1;
        if (name == QLatin1String("enable_effect")) {
          m_changes.push_back({step.frame, QStringLiteral("bank %1 effect %2")
                                               .arg(step.actions[i].channel)
                                               .arg(step.actions[i].value.value)});
          effectOn = int(m_changes.size()) - 1;
        }
      }
    }
    // These are running totals, read before and after. The clock is read last before the mix and
    // first after it, so the other readings stay out of its time.
    const dsp::RubberBandTimeStretcher::Work before = dsp::RubberBandTimeStretcher::work();
    const long faults = threadMinorFaults();
    const int64_t from = threadNanos();
    mix();
    const int64_t took = threadNanos() - from;
    const dsp::RubberBandTimeStretcher::Work after = dsp::RubberBandTimeStretcher::work();
    Mix m;
    m.frame = step.frame;
    m.cpuNanos = took;
    m.minorFaults = threadMinorFaults() - faults;
    m.pieces = uint32_t(after.pieces - before.pieces);
    m.warmUpSteps = uint32_t(after.warmUpSteps - before.warmUpSteps);
    m.lastChange = lastChange;
    m.effectOn = effectOn;
    m_mixes.push_back(m);
  });
  const bool ran = renderer.run(job);
  m_rate = renderer.sampleRate();
  // Done before the outcome is looked at, so the file of a failed render goes too.
  if (output.isEmpty()) QFile::remove(job.output);
  if (!ran) m_error = renderer.error();
  return ran;
}

QString OfflineSet::report(int worst) const {
  if (m_mixes.empty() || m_rate <= 0) return QStringLiteral("no mixes\n");
  // In microseconds: 128 frames at 48000 Hz give 2666.7, so a mix of 400 us shows as 15.0 %.
  const double period = 1e6 * kPeriodFrames / m_rate;
  std::vector<int64_t> sorted;
  sorted.reserve(m_mixes.size());
  for (const Mix& m : m_mixes) sorted.push_back(m.cpuNanos);
  std::sort(sorted.begin(), sorted.end());
  const auto at = [&](double q) { return quantileUs(sorted, q); };
  const auto cell = [&](double usecs) {
    return QStringLiteral("%1 us (%2 %)")
        .arg(usecs, 0, 'f', 0)
        .arg(100.0 * usecs / period, 0, 'f', 1);
  };
  QString text;
  text +=
      QStringLiteral(
          "offline set: %1 mixes of %2 frames at %3 Hz (period %4 us), processor time per mix\n")
          .arg(m_mixes.size())
          .arg(kPeriodFrames)
          .arg(m_rate)
          .arg(period, 0, 'f', 0);
  text +=
      QStringLiteral("  median %1, 99th %2, 99.9th %3, worst %4\n")
          .arg(cell(at(0.5)), cell(at(0.99)), cell(at(0.999)), cell(double(sorted.back()) * 1e-3));

  // The mixes with and without stretcher work, faults or a restart.
  const auto share = [&](const char* name, auto pick) {
    std::vector<int64_t> part;
    for (const Mix& m : m_mixes)
      if (pick(m)) part.push_back(m.cpuNanos);
    if (part.empty()) return;
    std::sort(part.begin(), part.end());
    const auto q = [&](double p) { return quantileUs(part, p); };
    text += QStringLiteral("  %1: %2 mixes, median %3 us, 99.9th %4 us\n")
                .arg(QLatin1String(name))
                .arg(part.size())
                .arg(q(0.5), 0, 'f', 0)
                .arg(q(0.999), 0, 'f', 0);
  };
  // The first four groups share out the mixes without overlap, restart steps outranking pieces;
  // the page fault group cuts across them.
  share("no stretcher piece", [](const Mix& m) { return m.pieces == 0 && m.warmUpSteps == 0; });
  share("1 stretcher piece", [](const Mix& m) { return m.pieces == 1 && m.warmUpSteps == 0; });
  share("2+ stretcher pieces", [](const Mix& m) { return m.pieces >= 2 && m.warmUpSteps == 0; });
  share("restart steps", [](const Mix& m) { return m.warmUpSteps > 0; });
  share("page faults", [](const Mix& m) { return m.minorFaults > 0; });
  long faults = 0;
  for (const Mix& m : m_mixes) faults += m.minorFaults;
  // Mixes times frames over the rate is the length played: 750 mixes at 48000 Hz last 2 s, so 30
  // faults are 15.0 per second.
  text += QStringLiteral("  minor page faults in the mixes: %1 (%2 per second)\n")
              .arg(faults)
              .arg(double(faults) * m_rate / (double(m_mixes.size()) * kPeriodFrames), 0, 'f', 1);

  // The mixes in time order, a tenth of the set at a time: whether a mix
  // costs more the longer the set has played.
  text += QStringLiteral(
      "  by tenth of the set (median, 99.9th, worst, in us; the share with a stretcher piece; "
      "minor faults per second):\n");
  for (int tenth = 0; tenth < 10; ++tenth) {
    // Each tenth starts where the one before ended, so no mix is lost or counted twice: 25 mixes
    // split into 0 to 2, 2 to 5 and so on. Fewer than ten mixes leave some tenths empty, and those
    // are skipped.
    const size_t from = m_mixes.size() * size_t(tenth) / 10;
    const size_t to = m_mixes.size() * size_t(tenth + 1) / 10;
    if (from >= to) continue;
    std::vector<int64_t> part;
    size_t stretched = 0;
    long tenthFaults = 0;
    for (size_t i = from; i < to; ++i) {
      part.push_back(m_mixes[i].cpuNanos);
      if (m_mixes[i].pieces > 0) ++stretched;
      tenthFaults += m_mixes[i].minorFaults;
    }
    std::sort(part.begin(), part.end());
    const auto q = [&](double p) { return quantileUs(part, p); };
    text +=
        QStringLiteral("    %1 to %2 s: %3, %4, %5, %6 %, %7\n")
            .arg(double(m_mixes[from].frame) / m_rate, 6, 'f', 1)
            .arg(double(m_mixes[to - 1].frame) / m_rate, 6, 'f', 1)
            .arg(q(0.5), 5, 'f', 0)
            .arg(q(0.999), 5, 'f', 0)
            .arg(double(part.back()) * 1e-3, 5, 'f', 0)
            .arg(100.0 * double(stretched) / double(part.size()), 0, 'f', 0)
            .arg(double(tenthFaults) * m_rate / (double(part.size()) * kPeriodFrames), 0, 'f', 1);
  }

  // The mixes by the effect switched on, apart by their stretcher work:
  // what each effect's turn adds to a mix.
  text += QStringLiteral(
      "  by effect switched on (mixes; median and 99.9th in us without a stretcher piece, then "
      "with one):\n");
  // In the set's order: the effects come on one after another.
  std::vector<QString> effects;
  std::map<QString, std::pair<std::vector<int64_t>, std::vector<int64_t>>> byEffect;
  for (const Mix& m : m_mixes) {
    // Only mixes with no piece or exactly one are compared, so the counts here may add up to less
    // than the set's.
    if (m.warmUpSteps > 0 || m.pieces > 1) continue;
    const QString effect =
        m.effectOn >= 0 ? m_changes[size_t(m.effectOn)].what : QStringLiteral("no effect");
    // Asked before the lookup below, which inserts the key. The map sorts by name; the vector
    // keeps the order of first appearance.
    if (!byEffect.count(effect)) effects.push_back(effect);
    auto& parts = byEffect[effect];
    (m.pieces == 0 ? parts.first : parts.second).push_back(m.cpuNanos);
  }
  for (const QString& effect : effects) {
    auto& parts = byEffect[effect];
    QString cells;
    for (std::vector<int64_t>* part : {&parts.first, &parts.second}) {
      std::sort(part->begin(), part->end());
      cells += part->empty() ? QStringLiteral("      -      -")
                             : QStringLiteral(" %1 %2")
                                   .arg(quantileUs(*part, 0.5), 6, 'f', 0)
                                   .arg(quantileUs(*part, 0.999), 6, 'f', 0);
    }
    text += QStringLiteral("    %1: %2 mixes,%3\n")
                .arg(effect, -18)
                .arg(parts.first.size() + parts.second.size(), 5)
                .arg(cells);
  }

  // Positions are sorted instead of the mixes, which stay in time order.
  std::vector<size_t> order(m_mixes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A negative `worst` lists nothing and one above the count lists every mix.
  const size_t n = std::min(order.size(), size_t(std::max(0, worst)));
  std::partial_sort(order.begin(), order.begin() + long(n), order.end(),
                    [&](size_t a, size_t b) { return m_mixes[a].cpuNanos > m_mixes[b].cpuNanos; });
  text += QStringLiteral(
              "  the %1 longest mixes (time in the set, processor time, stretcher pieces, restart "
              "steps, minor faults, the effect switched on, the last change before it):\n")
              .arg(n);
  for (size_t k = 0; k < n; ++k) {
    const Mix& m = m_mixes[order[k]];
    QString change = QStringLiteral("-");
    const QString effect =
        m.effectOn >= 0 ? m_changes[size_t(m.effectOn)].what : QStringLiteral("no effect");
    if (m.lastChange >= 0) {
      const Change& c = m_changes[size_t(m.lastChange)];
      // 480 frames at 48000 Hz read as 10.0 ms; a change made right before this very mix reads as
      // 0.0.
      change = QStringLiteral("%1 ms before: %2")
                   .arg(1e3 * double(m.frame - c.frame) / m_rate, 0, 'f', 1)
                   .arg(c.what.left(160));
    }
    text += QStringLiteral("    %1 s  %2 us  %3 pieces  %4 restart  %5 faults  %6 on  %7\n")
                .arg(double(m.frame) / m_rate, 8, 'f', 3)
                .arg(double(m.cpuNanos) * 1e-3, 6, 'f', 0)
                .arg(m.pieces)
                .arg(m.warmUpSteps)
                .arg(m.minorFaults)
                .arg(effect, change);
  }
  return text;
}

}  // namespace dj::tools
