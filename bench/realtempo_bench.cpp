// Tempo of real music, the program's tracker beside the raw qm-dsp tracker
// (bench/plainanalysis.*), on the recordings bench/realtempo/render_corpus.py
// renders from Debian's packages. Set ORVATO_TEMPO_CORPUS to the folder it
// wrote; without it the benchmark is skipped.
//
// Each recording is decoded once and mixed to mono; then both trackers run
// on the same samples. The table printed lists each recording's true tempo
// and what each tracker found, scored as tempo estimators are: Acc1 (within
// 4 %) and Acc2 (within 4 % of the tempo or of 2x, 1/2x, 3x, 1/3x), and,
// where the tempo is right, where the beats fall: the circular mean of each
// beat's place between the true beats (counted from the recording's first
// beat), in beats, "on" within a tenth of a beat of them and "half" within a
// tenth of halfway between. The counters give the totals, the worst error of
// the right answers and each tracker's CPU seconds.

#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "bench/plainanalysis.h"
#include "platform/dsp/beattracker.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"

namespace {

constexpr int kBlock = 4096;

struct Recording {
  std::string name;
  std::string kind;
  double bpm = 0.0;
  double firstBeat = 0.0;  // seconds
  int rate = 0;
  std::vector<float> mono;
};

std::vector<float> decodeMono(const std::string& path, int& rate) {
  const auto& core = dj::snd::core();
  const uint32_t h =
      core.streamCreateFile(path.c_str(), 0, 0, SND_STREAM_PRESCAN | SND_STREAM_DECODE);
  std::vector<float> mono;
  snd_channel_info info{};
  if (h == 0 || !core.channelGetInfo(h, &info) || info.chans == 0) return mono;
  rate = int(info.freq);
  const int channels = int(info.chans);
  std::vector<float> block(std::size_t(kBlock) * channels);
  for (;;) {
    const int32_t got =
        core.channelGetData(h, block.data(), uint32_t(block.size() * 4) | SND_DATA_FLOAT);
    if (got <= 0) break;
    const int frames = got / (channels * 4);
    for (int i = 0; i < frames; ++i) {
      float sum = 0.0f;
      for (int c = 0; c < channels; ++c) sum += block[std::size_t(i) * channels + c];
      mono.push_back(sum / float(channels));
    }
  }
  core.streamFree(h);
  return mono;
}

// The manifest's rows: name, kind, package, source, render, bpm, first beat,
// origin.
std::vector<Recording> loadCorpus(const std::string& folder) {
  std::vector<Recording> corpus;
  std::ifstream manifest(folder + "/manifest.tsv");
  std::string line;
  dj::snd::bindLinkedModules();
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() < 8) continue;
    Recording r;
    r.name = fields[0];
    r.kind = fields[1];
    r.bpm = std::atof(fields[5].c_str());
    r.firstBeat = std::atof(fields[6].c_str());
    r.mono = decodeMono(folder + "/" + r.name + ".wav", r.rate);
    if (!r.mono.empty()) corpus.push_back(std::move(r));
  }
  dj::snd::unbindModules();
  return corpus;
}

double processSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Found {
  double bpm = 0.0;
  std::vector<double> beats;  // seconds
};

Found ours(const Recording& r) {
  dj::dsp::BeatTracker tracker(r.rate, 1);
  for (std::size_t done = 0; done < r.mono.size(); done += kBlock) {
    const int n = int(std::min<std::size_t>(kBlock, r.mono.size() - done));
    tracker.processMono(r.mono.data() + done, n);
  }
  Found found;
  if (!tracker.analyse()) return found;
  found.bpm = tracker.bpm();
  for (int i = tracker.firstBeatEntry(); i < tracker.beatCount(); i += 2) {
    found.beats.push_back(double(tracker.beat(i).frame) / r.rate);
  }
  return found;
}

Found raw(const Recording& r) {
  PlainTempo tracker(r.rate);
  for (std::size_t done = 0; done < r.mono.size(); done += kBlock) {
    const int n = int(std::min<std::size_t>(kBlock, r.mono.size() - done));
    tracker.process(r.mono.data() + done, n);
  }
  Found found;
  found.bpm = tracker.finish();
  found.beats = tracker.beats();
  return found;
}

// Where the beats fall between the true ones, in beats from -0.5 to 0.5: the
// circular mean of each beat's place.
double phase(const std::vector<double>& beats, const Recording& r) {
  const double period = 60.0 / r.bpm;
  double x = 0.0, y = 0.0;
  for (double b : beats) {
    const double turn = 2.0 * std::numbers::pi * (b - r.firstBeat) / period;
    x += std::cos(turn);
    y += std::sin(turn);
  }
  return std::atan2(y, x) / (2.0 * std::numbers::pi);
}

bool within4Percent(double found, double truth) { return std::fabs(found - truth) <= 0.04 * truth; }

// 1 for Acc1, 2 for Acc2 only, 0 for neither.
int score(double found, double truth) {
  if (within4Percent(found, truth)) return 1;
  for (double m : {2.0, 0.5, 3.0, 1.0 / 3.0}) {
    if (within4Percent(found, truth * m)) return 2;
  }
  return 0;
}

struct Tally {
  int acc1 = 0, acc2 = 0, none = 0;
  int onBeat = 0, halfBeat = 0;  // of the Acc1 ones
  double worstRight = 0.0;       // percent
  double seconds = 0.0;
  void add(const Found& found, const Recording& r, double cpu) {
    const int s = score(found.bpm, r.bpm);
    acc1 += s == 1;
    acc2 += s != 0;
    none += found.bpm <= 0.0;
    if (s == 1) {
      worstRight = std::max(worstRight, 100.0 * std::fabs(found.bpm - r.bpm) / r.bpm);
      const double p = std::fabs(phase(found.beats, r));
      onBeat += p <= 0.1;
      halfBeat += p >= 0.4;
    }
    seconds += cpu;
  }
};

const char* mark(int s) { return s == 1 ? "1" : s == 2 ? "2" : "-"; }

// The grid's place, for a right tempo.
std::string place(const Found& found, const Recording& r) {
  if (score(found.bpm, r.bpm) != 1) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%+.2f", phase(found.beats, r));
  return text;
}

void BM_RealMusicTempo(benchmark::State& state) {
  const char* folder = std::getenv("ORVATO_TEMPO_CORPUS");
  if (folder == nullptr) {
    state.SkipWithError("ORVATO_TEMPO_CORPUS names no folder (bench/realtempo/render_corpus.py)");
    for (auto _ : state) {
    }
    return;
  }
  static const std::vector<Recording> corpus = loadCorpus(folder);
  if (corpus.empty()) {
    state.SkipWithError("no recordings in ORVATO_TEMPO_CORPUS");
    for (auto _ : state) {
    }
    return;
  }
  Tally mine, theirs;
  for (auto _ : state) {
    mine = Tally{};
    theirs = Tally{};
    std::printf("%-20s %-14s %7s %8s %3s %6s %8s %3s %6s\n", "recording", "kind", "truth", "ours",
                "acc", "beat", "raw", "acc", "beat");
    for (const Recording& r : corpus) {
      const double t0 = processSeconds();
      const Found a = ours(r);
      const double t1 = processSeconds();
      const Found b = raw(r);
      const double t2 = processSeconds();
      mine.add(a, r, t1 - t0);
      theirs.add(b, r, t2 - t1);
      std::printf("%-20s %-14s %7.2f %8.2f %3s %6s %8.2f %3s %6s\n", r.name.c_str(), r.kind.c_str(),
                  r.bpm, a.bpm, mark(score(a.bpm, r.bpm)), place(a, r).c_str(), b.bpm,
                  mark(score(b.bpm, r.bpm)), place(b, r).c_str());
      std::fflush(stdout);
    }
    std::printf("ours: Acc1 %d, Acc2 %d, no tempo %d of %zu; raw: Acc1 %d, Acc2 %d, no tempo %d\n",
                mine.acc1, mine.acc2, mine.none, corpus.size(), theirs.acc1, theirs.acc2,
                theirs.none);
    std::printf("beats of the Acc1 ones: ours %d on, %d half a beat off; raw %d on, %d half\n",
                mine.onBeat, mine.halfBeat, theirs.onBeat, theirs.halfBeat);
  }
  const double n = double(corpus.size());
  state.counters["recordings"] = n;
  state.counters["ours_acc1"] = mine.acc1;
  state.counters["ours_acc2"] = mine.acc2;
  state.counters["ours_worst_right_pct"] = mine.worstRight;
  state.counters["ours_on_beat"] = mine.onBeat;
  state.counters["ours_half_beat"] = mine.halfBeat;
  state.counters["ours_s"] = mine.seconds;
  state.counters["raw_acc1"] = theirs.acc1;
  state.counters["raw_acc2"] = theirs.acc2;
  state.counters["raw_worst_right_pct"] = theirs.worstRight;
  state.counters["raw_on_beat"] = theirs.onBeat;
  state.counters["raw_half_beat"] = theirs.halfBeat;
  state.counters["raw_s"] = theirs.seconds;
  state.counters["ratio"] = theirs.seconds > 0.0 ? mine.seconds / theirs.seconds : 0.0;
}
BENCHMARK(BM_RealMusicTempo)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
