// The waveform scan on generated files: windows and chunks, peaks and
// colours, the seek-first order, re-colouring without decoding, and files
// that cannot be scanned.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QStringList>
#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "audio/deck/bassdetectpeaksthread.h"
#include "audio/records/enginerecords.h"
#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/keepcolortable.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"


namespace {

using dj::AUDIOEnum;
using dj::AUDIOLength;
using dj::AudioPeak;
using dj::audio::BassDetectPeaksThread;

// The decoder the scan sees: the real one, counting opens and reads.
std::atomic<int> g_opens{0};
std::atomic<int> g_reads{0};
// Set by spyCoreEntry when the module is bound. Both spy functions forward through it, so it has
// to be filled before the scan makes a decoder call.
const snd_core_api* g_realCore = nullptr;
// Has static storage because spyCoreEntry hands out its address, which must stay valid for as long
// as the module is bound.
snd_core_api g_spyCore;

// Counts before forwarding, so an open that fails is counted as well.
uint32_t spyStreamCreateFile(const char* path, uint64_t offset, uint64_t length, uint32_t flags) {
  ++g_opens;
  return g_realCore->streamCreateFile(path, offset, length, flags);
}

// Counts calls, not bytes. It runs on the scanning thread while the test reads the counter from
// its own, hence the atomics.
int32_t spyChannelGetData(uint32_t handle, void* buffer, uint32_t length) {
  ++g_reads;
  return g_realCore->channelGetData(handle, buffer, length);
}

// Copies the real table whole and then replaces two entries, so the rest of the decoder works
// unchanged. When the linked module offers no table for this abi, the null is passed on instead of
// copying from it.
const snd_core_api* spyCoreEntry(uint32_t abi) {
  g_realCore = dj::snd::linkedModuleEntries().core(abi);
  if (!g_realCore) return nullptr;
  g_spyCore = *g_realCore;
  g_spyCore.streamCreateFile = spyStreamCreateFile;
  g_spyCore.channelGetData = spyChannelGetData;
  return &g_spyCore;
}

// Qt calls the message handler on the thread that logs, so the scan's lines are appended from the
// scanning thread. The tests clear the list before a start and read it after the thread has been
// waited for.
QStringList g_debugLog;

void collectDebug(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg) g_debugLog << message;
}

struct Event {
  AUDIOEnum id;
  int deck;
  QVariant value;
};

// Receives the thread's signals the way the deck does: queued into this
// thread.
class Collector : public QObject {
 public:
  std::vector<Event> events;
  // Runs inside sendPostedEvents on the test's thread, so the events vector is touched by that one
  // thread and needs no lock.
  void receive(AUDIOEnum id, int deck, const QVariant& value) {
    events.push_back({id, deck, value});
  }

  // Picks the chunks out in order of arrival and leaves out the start and done events, whose
  // values are plain numbers.
  std::vector<AudioPeak> chunks() const {
    std::vector<AudioPeak> out;
    for (const Event& e : events)
      if (e.id == dj::AUDIO_WAVEFORM_CHUNK) out.push_back(e.value.value<AudioPeak>());
    return out;
  }
  std::vector<int> chunkSizes() const {
    std::vector<int> out;
    for (const AudioPeak& c : chunks()) out.push_back(c.count);
    return out;
  }
  std::vector<AUDIOEnum> kinds() const {
    std::vector<AUDIOEnum> out;
    for (const Event& e : events) out.push_back(e.id);
    return out;
  }
};

constexpr int kDeck = 2;
constexpr float kPi = std::numbers::pi_v<float>;

// Puts the counting decoder and the log collector in place around each test. A test builds its
// arrays and thread, connects a Collector and then calls run(), which returns once the thread has
// ended and its signals have been delivered. The thread is a local of the test body, so it is gone
// before TearDown unbinds the decoder it uses.
class PeaksThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dj::registerEngineMetaTypes();
    dj::snd::ModuleEntries entries = dj::snd::linkedModuleEntries();
    entries.core = spyCoreEntry;
    ASSERT_TRUE(dj::snd::bindModules(entries, nullptr, nullptr));
    // Cleared before the handler goes in, so lines left by an earlier test do not count.
    g_debugLog.clear();
    // The scanned ranges are a debug note, logged only when asked for.
    QLoggingCategory::setFilterRules(QStringLiteral("orvato.notes.debug=true"));
    m_previousHandler = qInstallMessageHandler(collectDebug);
  }

  // The handler goes back first, so whatever is logged from here on no longer lands in g_debugLog.
  void TearDown() override {
    qInstallMessageHandler(m_previousHandler);
    QLoggingCategory::setFilterRules(QString());
    dj::snd::unbindModules();
  }

  dj::test::KeepWaveformColorTable m_colorTable;

  // A second call with the same name writes to the same path, which the tests that loop over cases
  // rely on. A failed write is reported, but the path is still returned.
  QString writeSound(const QString& name, const dj::test::Sound& sound) {
    const QString path = dj::test::homeDir() + "/" + name;
    EXPECT_TRUE(dj::test::writeFloatWav(path, sound));
    return path;
  }

  // Arrays as the deck allocates them for a track of `seconds`.
  static AUDIOLength arraysFor(double seconds) {
    return AUDIOLength::withWindows(BassDetectPeaksThread::windowCount(seconds));
  }

  // Runs the thread once and hands over what it sent.
  static void run(BassDetectPeaksThread& thread, Collector& collector) {
    // Dropping the old events lets a test run the same thread twice and judge the second run
    // alone. The signals wait in the event queue, since no event loop is running here: without the
    // sendPostedEvents call after the wait, the collector would stay empty.
    collector.events.clear();
    thread.start(QThread::LowPriority);
    ASSERT_TRUE(thread.wait(QDeadlineTimer(30000)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  }

  static void connect(BassDetectPeaksThread& thread, Collector& collector) {
    // The connection type is left automatic. The signal is sent from the scanning thread while the
    // collector belongs to the test's thread, so Qt queues it.
    QObject::connect(&thread, &BassDetectPeaksThread::peak_detected, &collector,
                     &Collector::receive);
  }

 private:
  QtMessageHandler m_previousHandler = nullptr;
};

// A tone whose level grows over the file, so every window has its own peak;
// the right channel at half the left's level.
float rampTone(int64_t frame, int channel, int64_t frames) {
  // Climbs from 0.1 to just under 0.9. At 44.1 kHz a window of 441 frames holds 2.2 periods of the
  // 220 Hz tone, so each whole window comes close to its level at some point.
  const float level = 0.1f + 0.8f * float(frame) / float(frames);
  const float s = level * std::sin(2.0f * kPi * 220.0f * float(frame) / 44100.0f);
  return channel == 0 ? s : 0.5f * s;
}

TEST_F(PeaksThreadTest, WindowsOf10msGoOutInChunksOf2000) {
  struct Case {
    int rate;
    int channels;
    int64_t frames;
    int total;
    std::vector<int> chunks;
  } cases[] = {
      // 25 s and a part window: 2501 windows.
      {44100, 2, 25 * 44100 + 200, 2501, {2000, 501}},
      // Exactly 3 s of mono at 48 kHz: the last of 301 windows holds nothing.
      {48000, 1, 3 * 48000, 301, {300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames");
    const auto sound = dj::test::makeSound(
        c.rate, c.channels, c.frames, [&](int64_t f, int ch) { return rampTone(f, ch, c.frames); });
    // In the first case 1102700 frames give 25.0045 s: 2500 full windows and one of 200 frames. In
    // the second, 3.0 s fill 300 windows exactly, yet the count is 301, so the arrays get one slot
    // more than the scan sends.
    const double seconds = double(c.frames) / c.rate;
    const QString path = writeSound("ramp.wav", sound);
    AUDIOLength arrays = arraysFor(seconds);
    ASSERT_EQ(arrays.count, c.total);

    BassDetectPeaksThread thread(path, kDeck, arrays);
    thread.setPacing(false);
    Collector collector;
    connect(thread, collector);
    run(thread, collector);

    ASSERT_FALSE(collector.events.empty());
    EXPECT_EQ(collector.events.front().id, dj::AUDIO_WAVEFORM_START);
    // The start event announces the window count, which for the 3 s file is 301 although 300
    // windows follow in chunks.
    EXPECT_EQ(collector.events.front().value.toInt(), c.total);
    EXPECT_EQ(collector.events.back().id, dj::AUDIO_WAVEFORM_DONE);
    EXPECT_EQ(collector.events.back().value.toInt(), 0);
    for (const Event& e : collector.events) EXPECT_EQ(e.deck, kDeck);
    EXPECT_EQ(collector.chunkSizes(), c.chunks);
    EXPECT_TRUE(thread.isCompleted());

    // Window i covers [i, i + 1) x 10 ms and lands in slot i, in the chunks
    // and in the deck's arrays alike.
    int window = 0;
    // 441 frames at 44.1 kHz and 480 at 48 kHz; both rates divide evenly, so the window borders
    // fall on whole frames.
    const int framesPerWindow = c.rate / 100;
    for (const AudioPeak& chunk : collector.chunks()) {
      EXPECT_EQ(chunk.total, c.total);
      for (int i = 0; i < chunk.count; ++i, ++window) {
        ASSERT_DOUBLE_EQ(chunk.time[i], window * 0.01) << window;
        float left = 0.0f;
        float right = 0.0f;
        // The expected peaks are worked out afresh from the samples. The upper bound is cut at the
        // end of the file, because window 2500 of the first case would otherwise read 241 frames
        // past the samples.
        for (int64_t f = int64_t(window) * framesPerWindow;
             f < std::min<int64_t>(c.frames, int64_t(window + 1) * framesPerWindow); ++f) {
          left = std::max(left, std::fabs(sound.samples[size_t(f) * c.channels]));
          // The last channel stands for the right one. With mono that is channel 0 again, so both
          // sides must report the same peak.
          right =
              std::max(right, std::fabs(sound.samples[size_t(f) * c.channels + c.channels - 1]));
        }
        ASSERT_FLOAT_EQ(chunk.left[i], left) << window;
        ASSERT_FLOAT_EQ(chunk.right[i], right) << window;
        ASSERT_FLOAT_EQ(arrays.peaks[window].left, left) << window;
        ASSERT_FLOAT_EQ(arrays.peaks[window].right, right) << window;
        ASSERT_FLOAT_EQ(arrays.maxima[window], std::max(left, right)) << window;
      }
    }
    // After the loop, window is the number of windows sent, so the last chunk must name 2500 in
    // the first case and 299 in the second.
    EXPECT_EQ(collector.chunks().back().lastIndex, window - 1);
  }
}

TEST_F(PeaksThreadTest, AClickLandsInTheWindowOfItsTime) {
  // Silence with two clicks: at 1.000 s (window 100) and inside window 37.
  const int64_t frames = 2 * 44100;
  const auto sound = dj::test::makeSound(44100, 2, frames, [](int64_t f, int) {
    // Frame 44100 is the very first of window 100 (44100 / 441), so a border off by one frame
    // would put the click into window 99. Frame 16322 is the sixth of window 37, and its negative
    // value must come out as a peak of 0.5.
    return f == 44100 ? 0.9f : f == 37 * 441 + 5 ? -0.5f : 0.0f;
  });
  AUDIOLength arrays = arraysFor(2.0);
  BassDetectPeaksThread thread(writeSound("clicks.wav", sound), kDeck, arrays);
  thread.setPacing(false);
  Collector collector;
  connect(thread, collector);
  run(thread, collector);

  for (int i = 0; i < arrays.count; ++i) {
    const float expected = i == 100 ? 0.9f : i == 37 ? 0.5f : 0.0f;
    EXPECT_FLOAT_EQ(arrays.maxima[i], expected) << "window " << i;
  }
}

TEST_F(PeaksThreadTest, ColourFollowsHowSharpTheSoundIs) {
  std::vector<quint32> table;
  // Red rises and blue falls by 17 an entry: entry 3 is 0xFF3300CC, and entry 15 has full red and
  // no blue.
  for (quint32 i = 0; i < 16; ++i) table.push_back(0xFF000000u | (i * 17) << 16 | (255 - i * 17));
  const int64_t frames = 441 * 200;  // two seconds, whole windows
  // The bounds are positions in the 16-entry table: 0 is its first colour and 15 its last. The
  // square wave changes sign every two frames, as sharp as its full scale allows, and must reach
  // the last entry in each window; silence must stay on the first.
  struct Case {
    const char* what;
    std::function<float(int64_t)> sample;
    double lowest;  // where in the table every window's colour lies
    double highest;
  } cases[] = {
      {"silence", [](int64_t) { return 0.0f; }, 0, 0},
      {"full-scale square wave", [](int64_t f) { return (f / 2) % 2 ? -1.0f : 1.0f; }, 15, 15},
      {"soft 100 Hz sine",
       [](int64_t f) { return 0.8f * std::sin(2.0f * kPi * 100.0f * f / 44100.0f); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dj::audio::setWaveformColorTable(int(table.size()), table.data());
    const auto sound =
        dj::test::makeSound(44100, 2, frames, [&](int64_t f, int) { return c.sample(f); });
    AUDIOLength arrays = arraysFor(2.0);
    BassDetectPeaksThread thread(writeSound("colour.wav", sound), kDeck, arrays);
    thread.setPacing(false);
    Collector collector;
    connect(thread, collector);
    run(thread, collector);

    // The table's red byte climbs by 17 a colour, so it tells where in the
    // table a blended colour lies.
    for (int i = 0; i < 200; ++i) {
      // Takes the red byte and undoes the factor of 17. A red of 51 gives 3.0, while a blend with
      // red 60 gives about 3.53, so the division has to keep its fraction.
      const double level = double((arrays.colours[i] >> 16) & 0xFFu) / 17.0;
      ASSERT_GE(level, c.lowest) << "window " << i;
      ASSERT_LE(level, c.highest) << "window " << i;
    }
    if (c.highest == 0) {
      EXPECT_EQ(arrays.maxima[50], 0.0f);
    }
  }
}

TEST_F(PeaksThreadTest, ATableOfOneColourOrNoneStillPaintsEveryWindow) {
  const auto sound =
      dj::test::makeSound(44100, 2, 44100, [](int64_t f, int) { return f % 7 * 0.1f; });
  const quint32 only = 0xFF336699u;
  struct Case {
    int count;
    quint32 expected;
  } cases[] = {{1, only}, {0, dj::audio::WaveformColorTable::kDefaultColor}};
  for (const Case& c : cases) {
    // The pointer is the same in both cases, so with a count of 0 the default colour shows that
    // the count decides and the entry behind the pointer is not used.
    dj::audio::setWaveformColorTable(c.count, &only);
    AUDIOLength arrays = arraysFor(1.0);
    BassDetectPeaksThread thread(writeSound("one.wav", sound), kDeck, arrays);
    thread.setPacing(false);
    Collector collector;
    connect(thread, collector);
    run(thread, collector);
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(arrays.colours[i], c.expected) << c.count << " colours, window " << i;
  }
}

TEST_F(PeaksThreadTest, ASeekScansFromThereFirstThenFillsTheRest) {
  // 10 s of stereo float: 3528000 bytes; a window is 3528 bytes.
  const int64_t frames = 10 * 44100;
  const auto sound = dj::test::makeSound(
      44100, 2, frames, [&](int64_t f, int ch) { return rampTone(f, ch, frames); });
  const QString path = writeSound("seek.wav", sound);
  // Each log line lists the ranges scanned so far, in bytes. A seek to 5 s lands on byte 5 x 44100
  // x 8 = 1764000. The second line then shows two separate ranges, and the third shows them joined
  // once the gap is filled.
  struct Case {
    double seconds;
    QStringList log;
    double firstTimeAfterSeek;
  } cases[] = {
      {5.0,
       {"Scanned Intervals: [0 3528] ", "Scanned Intervals: [0 3528] [1764000 3528000] ",
        "Scanned Intervals: [0 3528000] "},
       5.0},
      // Before the start or past the end: go on with what is not scanned yet.
      {-3.0, {"Scanned Intervals: [0 3528] ", "Scanned Intervals: [0 3528000] "}, 0.01},
      {100.0, {"Scanned Intervals: [0 3528] ", "Scanned Intervals: [0 3528000] "}, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // SetUp runs once for the whole test, so each case has to drop the previous case's lines
    // itself.
    g_debugLog.clear();
    AUDIOLength arrays = arraysFor(10.0);
    BassDetectPeaksThread thread(path, kDeck, arrays);
    thread.setPacing(false);
    // The deck seeks right after the load: the scan sees it after its first
    // window.
    thread.seek_recieved(c.seconds);
    Collector collector;
    connect(thread, collector);
    run(thread, collector);

    EXPECT_EQ(g_debugLog, c.log);
    const std::vector<AudioPeak> chunks = collector.chunks();
    ASSERT_GE(chunks.size(), 2u);
    // The waiting seek closes the first chunk after window 0, even when its target lies outside
    // the file.
    EXPECT_EQ(chunks[0].count, 1);
    EXPECT_EQ(chunks[0].time[0], 0.0);
    EXPECT_DOUBLE_EQ(chunks[1].time[0], c.firstTimeAfterSeek);

    // Every window was scanned once, in the order the seek asked for.
    std::vector<int> seen(1001, 0);
    std::vector<double> order;
    for (const AudioPeak& chunk : chunks) {
      for (int i = 0; i < chunk.count; ++i) {
        // Rounded, not cut off: 0.29 times 100 comes out just below 29 in a double and would
        // otherwise count for window 28.
        ++seen[size_t(std::lround(chunk.time[i] * 100))];
        order.push_back(chunk.time[i]);
      }
    }
    // Slot 1000 is left out, because the 10 s file ends exactly with window 999.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], 1) << "window " << i;
    for (int i = 0; i < 1000; ++i) ASSERT_GT(arrays.maxima[i], 0.0f) << "window " << i;
    // Entry 0 is window 0, entries 1 to 500 are windows 500 to 999, and window 1 follows as entry
    // 501.
    if (c.seconds == 5.0) {
      EXPECT_DOUBLE_EQ(order[500], 9.99);  // the middle runs to the end
      EXPECT_DOUBLE_EQ(order[501], 0.01);  // then the start is filled
    }
    // After the seek to 5 s the last chunk ends with window 499, yet lastIndex is 999: it gives
    // the highest window scanned so far, not the last one in the chunk.
    EXPECT_EQ(chunks.back().lastIndex, 999);
    EXPECT_TRUE(thread.isCompleted());
    EXPECT_EQ(collector.kinds().back(), dj::AUDIO_WAVEFORM_DONE);
  }
}

// The ranges scanned are a debug note: logged only when the logging rules
// ask for the library's debug notes, not in every run's log.
TEST_F(PeaksThreadTest, TheScannedRangesAreLoggedOnlyWhenAskedFor) {
  const QString path =
      writeSound("ranges.wav",
                 dj::test::makeSound(44100, 2, 44100, [](int64_t f, int) { return f % 7 * 0.1f; }));
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    // The empty rules take back what SetUp switched on, so the first pass runs with the debug
    // notes off.
    QLoggingCategory::setFilterRules(asked ? QStringLiteral("orvato.notes.debug=true") : QString());
    g_debugLog.clear();
    AUDIOLength arrays = arraysFor(1.0);
    BassDetectPeaksThread thread(path, kDeck, arrays);
    thread.setPacing(false);
    Collector collector;
    connect(thread, collector);
    run(thread, collector);
    EXPECT_EQ(g_debugLog.isEmpty(), !asked) << g_debugLog.join('\n').toStdString();
    for (const QString& line : std::as_const(g_debugLog))
      EXPECT_TRUE(line.startsWith("Scanned Intervals: [0 ")) << line.toStdString();
  }
}

TEST_F(PeaksThreadTest, RecolouringSendsEverythingAgainWithoutDecoding) {
  // The same length as in the chunk test: 2501 windows, so both the scan and the re-colouring need
  // two chunks.
  const int64_t frames = 25 * 44100 + 200;
  const auto sound = dj::test::makeSound(44100, 2, frames, [&](int64_t f, int ch) {
    // Quiet sine in the first half, a harsh square in the second.
    return f < frames / 2 ? 0.3f * std::sin(float(f) * 0.01f) : ((f / 2) % 2 ? -0.9f : 0.9f);
  });
  // Two entries, one for each half of the sound. The tables have no colour in common, so a window
  // left with its old colour would be noticed.
  const quint32 first[] = {0xFF000010u, 0xFF000020u};
  const quint32 second[] = {0xFF100000u, 0xFF200000u};
  dj::audio::setWaveformColorTable(2, first);
  AUDIOLength arrays = arraysFor(double(frames) / 44100);
  BassDetectPeaksThread thread(writeSound("recolour.wav", sound), kDeck, arrays);
  thread.setPacing(false);
  Collector collector;
  connect(thread, collector);
  run(thread, collector);
  ASSERT_TRUE(thread.isCompleted());
  // run() clears the collector and the second pass works on the same arrays, so the chunks and the
  // peaks are copied now for comparison.
  const std::vector<AudioPeak> scanned = collector.chunks();
  std::vector<dj::WaveformPeakPair> peaks(arrays.peaks.get(), arrays.peaks.get() + arrays.count);
  EXPECT_EQ(arrays.colours[10], first[0]);
  EXPECT_EQ(arrays.colours[2400], first[1]);

  // The theme changes: the deck stops the finished thread and starts it again.
  dj::audio::setWaveformColorTable(2, second);
  // The thread object keeps its completed state through this call, and that is what makes the next
  // start re-colour instead of scan.
  thread.stopAndWait();
  g_opens = 0;
  g_reads = 0;
  run(thread, collector);

  EXPECT_EQ(g_opens.load(), 0);
  EXPECT_EQ(g_reads.load(), 0);
  // Unlike a scan, a re-colouring sends no done event: one start and two chunks are the whole
  // list.
  EXPECT_EQ(collector.kinds(),
            (std::vector<AUDIOEnum>{dj::AUDIO_WAVEFORM_START, dj::AUDIO_WAVEFORM_CHUNK,
                                    dj::AUDIO_WAVEFORM_CHUNK}));
  EXPECT_EQ(collector.events.front().value.toInt(), 2501);
  const std::vector<AudioPeak> recoloured = collector.chunks();
  ASSERT_EQ(collector.chunkSizes(), (std::vector<int>{2000, 501}));
  for (size_t c = 0; c < recoloured.size(); ++c) {
    EXPECT_EQ(recoloured[c].total, 2501);
    // Chunks from a re-colouring carry a lastIndex of 0, while those of a scan carry a real window
    // number.
    EXPECT_EQ(recoloured[c].lastIndex, 0);
    for (int i = 0; i < recoloured[c].count; ++i) {
      // Times go on across the chunks: entry 5 of the second chunk is window 2005, at 20.05 s.
      ASSERT_DOUBLE_EQ(recoloured[c].time[i], (int(c) * 2000 + i) * 0.01);
      // Compared exactly, since these are the stored peaks sent again and not newly computed ones.
      ASSERT_EQ(recoloured[c].left[i], scanned[c].left[i]);
      ASSERT_EQ(recoloured[c].right[i], scanned[c].right[i]);
    }
  }
  for (int i = 0; i < 2500; ++i) {
    ASSERT_EQ(arrays.peaks[i].left, peaks[size_t(i)].left);
    // The sound changes at frame 551350, inside window 1250. The windows from 1200 to 1300 are
    // left unchecked, so the test does not depend on how the change itself is coloured.
    if (i < 1200) {
      ASSERT_EQ(arrays.colours[i], second[0]) << i;
    } else if (i > 1300) {
      ASSERT_EQ(arrays.colours[i], second[1]) << i;
    }
  }
}

TEST_F(PeaksThreadTest, AnUnfinishedScanStartsAgainFromTheBeginning) {
  const auto sound = dj::test::makeSound(44100, 2, 44100, [](int64_t f, int) { return 0.5f; });
  AUDIOLength arrays = arraysFor(1.0);
  BassDetectPeaksThread thread(writeSound("again.wav", sound), kDeck, arrays);
  thread.setPacing(false);
  Collector collector;
  connect(thread, collector);

  // The request is made before the thread starts and still holds when run() starts it, so the scan
  // ends between its start and done events without a chunk.
  thread.stop_thread_recieved();  // stopped before its first window
  run(thread, collector);
  EXPECT_EQ(collector.kinds(),
            (std::vector<AUDIOEnum>{dj::AUDIO_WAVEFORM_START, dj::AUDIO_WAVEFORM_DONE}));
  EXPECT_FALSE(thread.isCompleted());
  EXPECT_EQ(arrays.maxima[0], 0.0f);

  // Unlike the bare stop request above, this leaves nothing behind that would end the next run,
  // which goes through to completion.
  thread.stopAndWait();
  g_opens = 0;
  run(thread, collector);
  // One open shows that the file is decoded again; with the thread not completed there is nothing
  // to re-colour.
  EXPECT_EQ(g_opens.load(), 1);
  EXPECT_TRUE(thread.isCompleted());
  EXPECT_EQ(collector.chunkSizes(), std::vector<int>{100});
  EXPECT_FLOAT_EQ(arrays.maxima[99], 0.5f);
}

TEST_F(PeaksThreadTest, StoppingEndsTheScanEarly) {
  const int64_t frames = 10 * 44100;
  const auto sound = dj::test::makeSound(44100, 2, frames, [](int64_t f, int) { return 0.25f; });
  AUDIOLength arrays = arraysFor(10.0);
  // Pacing stays on here, because an unpaced scan might be finished before the stop arrives. run()
  // is not used either, since it would wait for the scan's natural end.
  BassDetectPeaksThread thread(writeSound("stop.wav", sound), kDeck, arrays);
  Collector collector;
  connect(thread, collector);
  thread.start(QThread::LowPriority);  // paced: a tenth of a second at least
  thread.stopAndWait();
  // Delivers what the thread queued before it stopped; the done event is among it even though the
  // scan was cut short.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  EXPECT_FALSE(thread.isCompleted());
  ASSERT_FALSE(collector.events.empty());
  EXPECT_EQ(collector.events.back().id, dj::AUDIO_WAVEFORM_DONE);
  // The last window of the file still holds zero, although the sound is 0.25 throughout, so the
  // scan never got that far.
  EXPECT_EQ(arrays.maxima[999], 0.0f);
}

// Covers a missing file, one with no bytes, and one whose 5000 equal bytes hold no sound. None of
// them may send a chunk or leave the thread completed.
TEST_F(PeaksThreadTest, FilesThatCannotBeScannedOnlyStartAndEnd) {
  const QString home = dj::test::homeDir();
  ASSERT_TRUE(dj::test::writeFile(home + "/empty.wav", QByteArray()));
  ASSERT_TRUE(dj::test::writeFile(home + "/noise.mp3", QByteArray(5000, '\x5a')));
  const QString paths[] = {home + "/missing.wav", home + "/empty.wav", home + "/noise.mp3"};
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    AUDIOLength arrays = arraysFor(1.0);
    BassDetectPeaksThread thread(path, kDeck, arrays);
    Collector collector;
    connect(thread, collector);
    run(thread, collector);
    ASSERT_EQ(collector.kinds(),
              (std::vector<AUDIOEnum>{dj::AUDIO_WAVEFORM_START, dj::AUDIO_WAVEFORM_DONE}));
    // The total is 0 although the arrays have room for a second of sound, so it comes from the
    // file and not from the arrays' size.
    EXPECT_EQ(collector.events.front().value.toInt(), 0);
    EXPECT_FALSE(thread.isCompleted());
  }
}

TEST_F(PeaksThreadTest, NeverWritesPastTheDecksArrays) {
  // The deck's arrays hold fewer windows than the file has.
  const auto sound = dj::test::makeSound(44100, 2, 3 * 44100, [](int64_t f, int) { return 0.5f; });
  // 100 slots for a file of 300 windows.
  AUDIOLength arrays = AUDIOLength::withWindows(100);
  BassDetectPeaksThread thread(writeSound("short.wav", sound), kDeck, arrays);
  thread.setPacing(false);
  Collector collector;
  connect(thread, collector);
  run(thread, collector);
  // The chunk still carries all 300 windows; the size of the arrays limits what is stored, not
  // what is sent.
  EXPECT_EQ(collector.chunkSizes(), std::vector<int>{300});
  EXPECT_FLOAT_EQ(arrays.maxima[99], 0.5f);

  // Re-colouring stays inside them too.
  dj::audio::setWaveformColorTable(0, nullptr);
  // The first run completed, so the next one re-colours from the 100 stored slots.
  thread.stopAndWait();
  run(thread, collector);
  // The last slot has taken the colour for an empty table, so the re-colouring goes right up to
  // the end of the arrays.
  EXPECT_EQ(arrays.colours[99], dj::audio::WaveformColorTable::kDefaultColor);
}

}  // namespace
