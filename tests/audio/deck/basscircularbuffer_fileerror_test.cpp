/*
 * Checks when a decode ring tells its owner that a file cannot be read, and when it stays silent.
 * The ring decodes through a test layer that logs each read and seek with its outcome and can be
 * told to fail them. Errors come back as a signal to an object in the test thread, so a test must
 * process events before it looks at the list, even to show that it is empty. Tests first wait for
 * a logged attempt and only then judge the errors. The layer is bound before a ring is made and
 * unbound after the ring, a local of the test, is gone.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <thread>

#include "audio/deck/basscircularbuffer.h"
#include "tests/audio/deck/gatedsoundlayer.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace dj::test {
namespace {

using dj::audio::BassCircularBuffer;
using Layer = GatedSoundLayer;
// Positions and lengths below are in frames; a stereo sample index is twice that, as in 5 * B * 2.
constexpr int64_t B = BassCircularBuffer::kBlockFrames;

class DecodeRingFileErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Layer::bind()); }
  void TearDown() override { Layer::unbind(); }

  // Collects the ring's file errors in this (the GUI) thread, as the deck does.
  void watch(BassCircularBuffer& ring) {
    // With m_receiver as context, an error emitted in another thread is queued for this one, so
    // m_errors needs no lock.
    QObject::connect(&ring, &BassCircularBuffer::sendFileError, &m_receiver,
                     [this](const QString& message) { m_errors << message; });
  }

  // Returns fewer frames than asked for when the time runs out, so callers check the size of the
  // result.
  static std::vector<float> readSome(BassCircularBuffer& ring, int64_t frames) {
    std::vector<float> out(size_t(frames) * 2);
    int64_t have = 0;
    // Reads never wait: tries again for up to ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (have < frames && std::chrono::steady_clock::now() < deadline) {
      const int64_t got = ring.read(out.data() + have * 2, frames - have);
      have += std::max<int64_t>(got, 0);
      if (got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    out.resize(size_t(have) * 2);
    return out;
  }

  // Counts failed reads and failed seeks alike, since the layer's events were last cleared.
  static int failedAttempts() {
    int n = 0;
    for (const Layer::Event& e : Layer::events()) n += e.ok ? 0 : 1;
    return n;
  }

  QObject m_receiver;
  QStringList m_errors;
};

TEST_F(DecodeRingFileErrorTest, DecodeFailuresOfAFileStillThereAreRetriedSilently) {
  const QString path = homeDir() + "/track.wav";
  const auto samples = noiseSignal(6 * B, 2);
  ASSERT_TRUE(writeFloatWav(path, Sound{44100, 2, samples}));
  BassCircularBuffer ring(path);
  watch(ring);
  ASSERT_NE(ring.handle(), 0u);

  Layer::setMode(Layer::Mode::Fail);
  // The last block lies outside the first blocks the ring fills, so this seek makes it ask the
  // decoder again.
  ASSERT_TRUE(ring.seek(5 * B));
  ASSERT_TRUE(Layer::waitFor([](const Layer::Event& e) { return !e.ok; }));
  // Delivers an error that may be queued; without this the list would be empty whatever the ring
  // had sent.
  QCoreApplication::processEvents();
  EXPECT_TRUE(m_errors.isEmpty());

  Layer::setMode(Layer::Mode::Pass);
  const auto got = readSome(ring, 1000);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin() + 5 * B * 2) &&
              got.size() == 2000u);
  QCoreApplication::processEvents();
  EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(DecodeRingFileErrorTest, AFileCutAndRemovedWhilePlayingIsReportedOnce) {
  const QString path = homeDir() + "/gone.wav";
  const auto samples = noiseSignal(8 * B, 2);
  ASSERT_TRUE(writeFloatWav(path, Sound{44100, 2, samples}));
  BassCircularBuffer ring(path);
  watch(ring);
  ASSERT_NE(ring.handle(), 0u);
  ASSERT_EQ(readSome(ring, 1000).size(), 2000u);

  // Removed only: the open file keeps its data, and playing goes on.
  QFile held(path);
  // This second handle is opened before the removal because the name is gone afterwards. Through
  // it the test can still truncate the data that the ring reads.
  ASSERT_TRUE(held.open(QIODevice::ReadWrite));
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(ring.seek(6 * B));
  const auto after = readSome(ring, 1000);
  ASSERT_EQ(after.size(), 2000u);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), samples.begin() + 6 * B * 2));
  QCoreApplication::processEvents();
  EXPECT_TRUE(m_errors.isEmpty());

  // Now its data goes too, as when the drive is pulled.
  ASSERT_TRUE(held.resize(0));
  Layer::clearEvents();
  // Block 1 is far from the window around block 6, so it has to be decoded from the file that is
  // now empty.
  ASSERT_TRUE(ring.seek(B));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_errors.isEmpty(); }, 10000));
  EXPECT_EQ(m_errors, QStringList{QString("File %1 could not be read").arg(path)});
  float buffer[200];
  // 200 floats are 100 stereo frames. A ring that has lost its file gives 0 frames, not an error
  // value or old data.
  EXPECT_EQ(ring.read(buffer, 100), 0);

  // Further failures do not repeat the report.
  const int seen = failedAttempts();
  // Moves to blocks that are not held, so that new decode attempts must follow and fail.
  ASSERT_TRUE(ring.seek(4 * B + 5));
  ASSERT_TRUE(QTest::qWaitFor([&] { return failedAttempts() >= seen + 2; }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(m_errors.size(), 1);
}

TEST_F(DecodeRingFileErrorTest, AFileCutAndRemovedIsReportedWhenTheNextBlockComesUp) {
  const QString path = homeDir() + "/gone.wav";
  const auto samples = noiseSignal(8 * B, 2);
  ASSERT_TRUE(writeFloatWav(path, Sound{44100, 2, samples}));
  BassCircularBuffer ring(path);
  watch(ring);
  ASSERT_NE(ring.handle(), 0u);
  // Blocks 0 to 3 must be decoded before the file is cut, or the read below would run short for
  // want of data.
  for (int64_t block = 0; block < 4; ++block) {
    ASSERT_TRUE(Layer::waitFor([block](const Layer::Event& e) {
      return e.kind == Layer::Event::Read && e.ok && e.frame == block * B;
    }));
  }

  QFile held(path);
  ASSERT_TRUE(held.open(QIODevice::ReadWrite));
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(held.resize(0));
  // What is decoded still plays; reaching block 3 asks the decoder for
  // block 4, straight on from where it stands, and it gets nothing.
  const auto played = readSome(ring, 3 * B + 100);
  // The read ends 100 frames into block 3, so all of it comes from blocks decoded while the file
  // was whole.
  ASSERT_EQ(played.size(), size_t(3 * B + 100) * 2);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), samples.begin()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_errors.isEmpty(); }, 10000));
  EXPECT_EQ(m_errors, QStringList{QString("File %1 could not be read").arg(path)});
  // Found by a read that gave nothing, not by a failed reposition.
  for (const Layer::Event& e : Layer::events()) EXPECT_FALSE(e.kind == Layer::Event::Seek && !e.ok);
}

}  // namespace
}  // namespace dj::test
