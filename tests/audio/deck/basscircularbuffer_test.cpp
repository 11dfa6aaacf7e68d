#include "audio/deck/basscircularbuffer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "audio/deck/bassstream.h"
#include "audio/deck/ringframesource.h"
#include "audio/deck/scratcher.h"
#include "tests/audio/deck/fakestretcher.h"
#include "tests/audio/deck/gatedsoundlayer.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/support/testenv.h"

namespace dj::test {
namespace {

using dj::audio::BassCircularBuffer;
using Layer = GatedSoundLayer;
constexpr int64_t B = BassCircularBuffer::kBlockFrames;
constexpr int kRate = 44100;

class DecodeRingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Layer::bind()); }
  void TearDown() override { Layer::unbind(); }

  // A generated file of noise.
  QString makeFile(const QString& name, int channels, int64_t frames) {
    const QString path = homeDir() + "/" + name;
    EXPECT_TRUE(writeFloatWav(path, Sound{kRate, channels, noiseSignal(frames, channels)}));
    return path;
  }

  // What the decoder gives for [from, from + frames), widened to stereo.
  static std::vector<float> direct(const QString& path, int64_t from, int64_t frames) {
    const snd_core_api& core = Layer::direct();
    const uint32_t h = core.streamCreateFile(path.toUtf8().constData(), 0, 0, 0x80220110u);
    snd_channel_info info{};
    core.channelGetInfo(h, &info);
    const int ch = int(info.chans);
    std::vector<float> raw(size_t(frames) * ch);
    core.channelSetPosition(h, uint64_t(from) * ch * 4, SND_POS_BYTE);
    size_t have = 0;
    while (have < raw.size()) {
      const int32_t got = core.channelGetData(
          h, raw.data() + have,
          uint32_t(std::min<size_t>(raw.size() - have, 8192)) * 4 | SND_DATA_FLOAT);
      if (got <= 0) break;
      have += size_t(got) / 4;
    }
    core.streamFree(h);
    raw.resize(have);
    if (ch == 2) return raw;
    std::vector<float> out(raw.size() * 2);
    for (size_t i = 0; i < raw.size(); ++i) out[2 * i] = out[2 * i + 1] = raw[i];
    return out;
  }

  // Reads `frames` frames in chunks, trying again until the decoder has
  // caught up; stops early only when nothing arrives for seconds.
  static std::vector<float> readWaiting(BassCircularBuffer& ring, int64_t frames, int64_t chunk) {
    std::vector<float> out(size_t(frames) * 2);
    int64_t have = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (have < frames) {
      const int64_t got = ring.read(out.data() + have * 2, std::min(chunk, frames - have));
      if (got > 0) {
        have += got;
        lastProgress = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(10)) {
        break;
      } else {
        std::this_thread::yield();
      }
    }
    out.resize(size_t(have) * 2);
    return out;
  }

  // One read, as the mixing thread does it.
  static std::vector<float> readNow(BassCircularBuffer& ring, int64_t frames) {
    std::vector<float> out(size_t(frames) * 2);
    const int64_t got = ring.read(out.data(), frames);
    out.resize(size_t(std::max<int64_t>(got, 0)) * 2);
    return out;
  }

  static bool decoded(int64_t block) {
    return Layer::waitFor([block](const Layer::Event& e) {
      return e.kind == Layer::Event::Read && e.ok && e.frames == B && e.frame == block * B;
    });
  }
};

// Holds the gate open again before a ring is destroyed (declare it after the
// ring), so a decoder parked in a held read can finish.
struct OpenGateAtExit {
  ~OpenGateAtExit() { Layer::setMode(Layer::Mode::Pass); }
};

struct ReadCase {
  const char* name;
  int channels;
  int64_t frames;
  int64_t chunk;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class DecodeRingReads : public DecodeRingTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(DecodeRingReads, StraightReadEqualsTheDecoderAcrossBlocks) {
  const ReadCase& c = GetParam();
  const QString path = makeFile("track.wav", c.channels, c.frames);
  BassCircularBuffer ring(path);
  ASSERT_NE(ring.handle(), 0u) << ring.errorText().toStdString();
  EXPECT_TRUE(ring.errorText().isEmpty());
  EXPECT_EQ(ring.totalFrames(), c.frames);
  EXPECT_EQ(ring.sampleRate(), kRate);
  EXPECT_EQ(ring.channels(), c.channels);

  const auto got = readWaiting(ring, c.frames, c.chunk);
  const auto want = direct(path, 0, c.frames);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "first difference at sample "
                           << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                  got.begin();
  EXPECT_TRUE(ring.isEnd());
  EXPECT_EQ(ring.readPosition(), c.frames);
  float tail[4];
  EXPECT_EQ(ring.read(tail, 2), 0);

  // The end itself is a valid place; past it is not.
  EXPECT_FALSE(ring.seek(c.frames + 1));
  EXPECT_FALSE(ring.seek(-1));
  EXPECT_TRUE(ring.seek(c.frames));
  EXPECT_TRUE(ring.seek(0));
  EXPECT_EQ(readWaiting(ring, std::min<int64_t>(c.frames, 500), 500),
            direct(path, 0, std::min<int64_t>(c.frames, 500)));
}

const ReadCase kReadCases[] = {
    {"StereoFourAndAHalfBlocks", 2, 4 * B + B / 2, 10007},
    {"MonoIsWidened", 1, 2 * B + 1234, B},
    {"ShorterThanOneBlock", 2, 1000, 300},
    {"MonoShorterThanOneBlock", 1, 777, 4096},
    {"EndsOnABlockBoundary", 2, 5 * B, 4096},
};
INSTANTIATE_TEST_SUITE_P(Files, DecodeRingReads, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A deck's load hands the ring over threads: opened on the loader, read by
// the deck's and the mixing thread, freed on a worker.
TEST_F(DecodeRingTest, ARingOpenedOnALoaderIsReadElsewhereAndFreedOnAWorker) {
  const QString path = makeFile("track.wav", 2, 2 * B + 99);
  QThread* deckThread = QThread::currentThread();
  std::unique_ptr<BassCircularBuffer> ring;
  std::thread loader([&] {
    ring = std::make_unique<BassCircularBuffer>(path);
    ring->moveToThread(deckThread);
  });
  loader.join();
  ASSERT_NE(ring->handle(), 0u);
  EXPECT_EQ(ring->thread(), deckThread);
  EXPECT_EQ(readWaiting(*ring, 2 * B + 99, 4096), direct(path, 0, 2 * B + 99));
  ASSERT_TRUE(ring->seek(B / 2));
  EXPECT_EQ(readWaiting(*ring, 1000, 1000), direct(path, B / 2, 1000));
  std::thread worker([gone = std::move(ring)]() mutable { gone.reset(); });
  worker.join();
}

TEST_F(DecodeRingTest, CompressedFileMatchesTheDecoderAfterSeeks) {
  // Blocks are decoded from their first frame on, wherever the play
  // position is; with a codec that has state (MP3) they must still agree
  // with a decoder that went straight to the place.
  const QString path = homeDir() + "/track.mp3";
  ASSERT_EQ(
      writeAudioFile(path.toStdString(), "mp3", kRate, 2, testSignal(3 * B + B / 2, 2, kRate)), "");
  BassCircularBuffer ring(path);
  ASSERT_NE(ring.handle(), 0u);
  for (int64_t at : {2 * B + 3 * B / 4, B / 3, B + 9 * B / 10, B - 10}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(ring.seek(at));
    EXPECT_EQ(readWaiting(ring, 5000, 1500), direct(path, at, 5000));
  }
}

// A file a deck refuses is refused by the import's look at it too, which
// says why: the damaged MP3s are other programs' test files (media/README).
TEST_F(DecodeRingTest, RefusedFilesSayWhy) {
  struct Case {
    const char* name;
    QByteArray content;  // null: no file at all
    int channels;        // > 0: a WAV with that many channels instead
    const char* error;
    const char* lookSays;
    bool kept = false;  // one of the files kept as they are
  };
  const Case cases[] = {
      {"missing.wav", QByteArray(), 0, "Unsupported file format.", "it cannot be opened"},
      {"empty.mp3", QByteArray(""), 0, "Unsupported file format.", "it is empty"},
      {"notes.wav", QByteArray("these are not samples\n"), 0, "Unsupported file format.",
       "the decoder finds no audio in it"},
      {"surround.wav", QByteArray(), 3, "Channels number not supported.",
       "its 3 channels are more than a deck plays"},
      {"itunes10.mp3", QByteArray(), 0, "Unsupported file format.",
       "the decoder finds no audio in it", true},
      {"lame397v9short.mp3", QByteArray(), 0, "Unsupported file format.",
       "the decoder finds no audio in it", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString path = homeDir() + "/" + c.name;
    if (c.kept) {
      path = QString::fromStdString(mediaFile(c.name));
      ASSERT_TRUE(QFile::exists(path));
    } else if (c.channels) {
      ASSERT_TRUE(writeFloatWav(path, Sound{kRate, c.channels, noiseSignal(1000, c.channels)}));
    } else if (!c.content.isNull()) {
      ASSERT_TRUE(writeFile(path, c.content));
    }
    AudioMediaInfo info;
    EXPECT_EQ(audio::probeFileInfo(path, info).toStdString(), c.lookSays);
    BassCircularBuffer ring(path);
    EXPECT_EQ(ring.handle(), 0u);
    EXPECT_EQ(ring.errorText(), QString(c.error));
    EXPECT_FALSE(ring.isRunning());
    EXPECT_EQ(ring.sampleRate(), 44100);
    float buffer[8];
    EXPECT_EQ(ring.read(buffer, 4), 0);
    EXPECT_FALSE(ring.seek(0));
  }
}

TEST_F(DecodeRingTest, NearSeekBackKeepsTheSharedBlocksAndRefillsOne) {
  const QString path = makeFile("track.wav", 1, 5 * B);
  BassCircularBuffer ring(path);
  ASSERT_NE(ring.handle(), 0u);
  // Play into block 3: the window moves on to blocks 1..4.
  ASSERT_EQ(readWaiting(ring, 3 * B + B / 5, 8000).size(), size_t(3 * B + B / 5) * 2);
  ASSERT_TRUE(decoded(4));

  // From now on no block can be decoded.
  Layer::setMode(Layer::Mode::Fail);
  Layer::clearEvents();
  ASSERT_TRUE(ring.seek(B / 2));  // one block before the window: block 0 is refilled
  EXPECT_TRUE(readNow(ring, 100).empty()) << "block 0 cannot have been decoded";

  // Blocks 1, 2 and 3 are still there.
  ASSERT_TRUE(ring.seek(B));
  for (int block = 1; block <= 3; ++block) {
    SCOPED_TRACE(block);
    EXPECT_EQ(readNow(ring, B), direct(path, block * B, B));
  }

  Layer::setMode(Layer::Mode::Pass);
  ASSERT_TRUE(ring.seek(B / 2));
  EXPECT_EQ(readWaiting(ring, B, 4096), direct(path, B / 2, B));
  // Only the dropped blocks were decoded again, never the kept ones.
  for (int64_t block : Layer::decodedBlocks()) EXPECT_TRUE(block == 0 || block >= 4) << block;
}

TEST_F(DecodeRingTest, FarSeekRefillsTheWindowAndReadsNeverWait) {
  const QString path = makeFile("track.wav", 1, 8 * B);
  BassCircularBuffer ring(path);
  OpenGateAtExit openGate;
  ASSERT_NE(ring.handle(), 0u);
  for (int block = 0; block < 4; ++block) ASSERT_TRUE(decoded(block));

  // The decoder gets stuck inside the first block it decodes for the new place.
  Layer::setMode(Layer::Mode::Hold);
  Layer::clearEvents();
  const int64_t target = 6 * B + 9 * B / 10;
  ASSERT_TRUE(ring.seek(target));
  EXPECT_TRUE(readNow(ring, 1000).empty());
  // A read from another thread comes back at once although the decoder
  // does not deliver.
  auto waited = std::async(std::launch::async, [&] {
    float buffer[2000];
    return ring.read(buffer, 1000);
  });
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waited.get(), 0);
  EXPECT_EQ(ring.readPosition(), target);
  EXPECT_FALSE(ring.isSettled());

  // Block 6 arrives, block 7 does not: a read across both comes back short
  // with what block 6 holds.
  Layer::allow(1);
  ASSERT_TRUE(decoded(6));
  std::vector<float> first;
  for (int i = 0; i < 10000 && first.empty(); ++i) {
    first = readNow(ring, B / 20);  // inside block 6
    if (first.empty()) std::this_thread::yield();
  }
  EXPECT_EQ(first, direct(path, target, B / 20));
  const int64_t rest = 7 * B - ring.readPosition();
  std::vector<float> buffer(size_t(B) * 2);
  EXPECT_EQ(ring.read(buffer.data(), rest + 5000), rest);
  EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.begin() + rest * 2),
            direct(path, target + B / 20, rest));

  Layer::setMode(Layer::Mode::Pass);
  EXPECT_EQ(readWaiting(ring, B, 3000), direct(path, 7 * B, B));
  EXPECT_TRUE(ring.isEnd());
  // Reading from the new window's first block moved it back by one (block 5
  // behind the position); its blocks past the end were never asked for.
  for (int64_t block : Layer::decodedBlocks()) EXPECT_TRUE(block >= 5 && block <= 7) << block;
}

TEST_F(DecodeRingTest, AHeldDecoderStarvesTheScratcherWhichNeverWaits) {
  const QString path = makeFile("track.wav", 2, 8 * B);
  BassCircularBuffer ring(path);
  OpenGateAtExit openGate;
  ASSERT_NE(ring.handle(), 0u);
  for (int block = 0; block < 4; ++block) ASSERT_TRUE(decoded(block));
  dj::audio::RingFrameSource<BassCircularBuffer> source(ring);
  dj::audio::Scratcher scratcher;
  scratcher.setSampleRate(kRate);
  ASSERT_TRUE(scratcher.useStretcher(std::make_unique<dj::audio::test::FakeStretcher>(
      std::make_shared<dj::audio::test::FakeStretcher::Log>())));
  scratcher.setRate(1.0);
  std::vector<float> buffer(size_t(512) * 2);
  const auto call = [&] { return scratcher.process(&source, buffer.data(), 512 * 8); };

  // The decoder is held inside the first block of the new place: every
  // call still comes back in full, at once, with silence, and counts.
  Layer::setMode(Layer::Mode::Hold);
  const int64_t target = 6 * B + 100;
  scratcher.seek(target);
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(call(), 512 * 8);
    EXPECT_EQ(scratcher.starvations(), i);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float x) { return x == 0.0f; }));
    EXPECT_EQ(ring.readPosition(), target);
  }

  // Once the block is there (it is published a moment after its read),
  // playing starts at the seek's frame.
  Layer::allow(1);
  ASSERT_TRUE(decoded(6));
  long long counted = scratcher.starvations();
  for (int tries = 0; tries < 100000; ++tries) {
    ASSERT_EQ(call(), 512 * 8);
    if (scratcher.starvations() == counted) break;
    counted = scratcher.starvations();
    std::this_thread::yield();
  }
  std::vector<float> out(buffer);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(call(), 512 * 8);
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  EXPECT_EQ(scratcher.starvations(), counted);
  const std::vector<float> want = direct(path, target, 4 * 512);
  for (size_t i = 2 * dj::audio::Scratcher::kFadeFrames; i < out.size(); ++i)
    ASSERT_EQ(out[i], want[i]) << i;
}

TEST_F(DecodeRingTest, LoopStartOutsideTheWindowIsServedFromThePrefetch) {
  const QString path = makeFile("track.wav", 1, 8 * B);
  BassCircularBuffer ring(path);
  ASSERT_NE(ring.handle(), 0u);
  constexpr int kPrefetch = 3000;
  ring.setPrefetchSize(kPrefetch);

  // Playing at 5.5 blocks: the window holds blocks 5..7.
  const int64_t loopEnd = 5 * B + 8 * B / 10;
  ASSERT_TRUE(ring.seek(5 * B + B / 2));
  ASSERT_EQ(readWaiting(ring, 1000, 1000).size(), 2000u);
  ASSERT_TRUE(decoded(5));
  ASSERT_TRUE(decoded(6));

  const int64_t loopStart = B + B / 5 + 17;
  ring.setPrefetchStart(loopStart);
  ASSERT_TRUE(Layer::waitFor([&](const Layer::Event& e) {
    return e.kind == Layer::Event::Read && e.ok && e.frame == loopStart && e.frames == kPrefetch;
  }));
  // Returns once the decoder has let go of the prefetch, which it does only
  // after marking it held.
  ring.setPrefetchStart(loopStart);

  // The window cannot be refilled from here on.
  Layer::setMode(Layer::Mode::Fail);
  const int64_t toEnd = loopEnd - ring.readPosition();
  EXPECT_EQ(readNow(ring, toEnd).size(), size_t(toEnd) * 2)
      << "the blocks up to the loop end were decoded";

  // The jump: everything the prefetch holds comes at once, the rest does not.
  ASSERT_TRUE(ring.seek(loopStart));
  std::vector<float> buffer(size_t(4000) * 2);
  ASSERT_EQ(ring.read(buffer.data(), 4000), kPrefetch);
  buffer.resize(size_t(kPrefetch) * 2);
  EXPECT_EQ(buffer, direct(path, loopStart, kPrefetch));
  EXPECT_TRUE(readNow(ring, 500).empty());

  // Once the window is refilled, playback goes on right after the prefetch.
  Layer::setMode(Layer::Mode::Pass);
  EXPECT_EQ(readWaiting(ring, 2 * B, 7000), direct(path, loopStart + kPrefetch, 2 * B));
}

TEST_F(DecodeRingTest, AFailedRepositionNeverFillsFromTheWrongPlace) {
  const QString path = makeFile("track.wav", 1, 8 * B);
  BassCircularBuffer ring(path);
  ASSERT_NE(ring.handle(), 0u);
  ring.setPrefetchSize(2000);
  for (int block = 0; block < 4; ++block) ASSERT_TRUE(decoded(block));

  // The decoder cannot move to the loop start nor to the new window.
  Layer::failSeeks(true);
  const int64_t loopStart = 6 * B + 123;
  ring.setPrefetchStart(loopStart);
  const auto failedSeekTo = [](int64_t frame) {
    return Layer::waitFor([frame](const Layer::Event& e) {
      return e.kind == Layer::Event::Seek && !e.ok && e.frame == frame;
    });
  };
  ASSERT_TRUE(failedSeekTo(loopStart));
  ASSERT_TRUE(ring.seek(5 * B + 500));
  ASSERT_TRUE(failedSeekTo(5 * B));
  EXPECT_TRUE(readNow(ring, 1000).empty());

  // Nothing decoded from wherever the decoder stood was handed out.
  Layer::failSeeks(false);
  EXPECT_EQ(readWaiting(ring, 1000, 1000), direct(path, 5 * B + 500, 1000));
  ASSERT_TRUE(ring.seek(loopStart));
  EXPECT_EQ(readWaiting(ring, 2000, 2000), direct(path, loopStart, 2000));
}

TEST_F(DecodeRingTest, ConcurrentSeeksAndReadsStayConsistent) {
  // The engine thread seeks while the mixing thread reads: every read that
  // returns data returns consecutive frames of the track, whole. Each sample
  // of this track is its own frame number, scaled into 0..1.
  constexpr int64_t kFrames = 4 * B;
  const QString path = homeDir() + "/ramp.wav";
  ASSERT_TRUE(writeFloatWav(path, makeSound(kRate, 1, kFrames, [](int64_t f, int) {
                              return float(f) / float(kFrames);
                            })));
  BassCircularBuffer ring(path);
  ASSERT_NE(ring.handle(), 0u);
  ring.setPrefetchSize(2048);
  std::atomic<bool> done{false};
  std::thread seeker([&] {
    for (int i = 0; i < 100; ++i) {
      ring.seek((i * 37 % 4) * B + i * 101);
      if (i % 7 == 0) ring.setPrefetchStart(i * 977);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    done = true;
  });
  std::vector<float> buffer(size_t(2048) * 2);
  int64_t reads = 0;
  while (!done || reads < 5) {
    const int64_t got = ring.read(buffer.data(), 2048);
    if (got <= 0) continue;
    const int64_t origin = int64_t(buffer[0] * float(kFrames));
    bool consecutive = origin + got <= kFrames;
    for (int64_t k = 0; k < got && consecutive; ++k) {
      const float want = float(origin + k) / float(kFrames);
      consecutive = buffer[size_t(k) * 2] == want && buffer[size_t(k) * 2 + 1] == want;
    }
    EXPECT_TRUE(consecutive) << "read of " << got << " frames from " << origin;
    ++reads;
  }
  seeker.join();
}

}  // namespace
}  // namespace dj::test
