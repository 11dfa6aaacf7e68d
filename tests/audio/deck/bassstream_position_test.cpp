// The position the views read many times a second: lock-free, and the
// position after the last rendered block. In the real-time tree the reads
// run in a function marked DJ_NONBLOCKING, so a lock taken by the read fails
// the test even while another thread loads and unloads the deck.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/realtime/nonblocking.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

double readNow(const Deck& deck) DJ_NONBLOCKING { return deck.positionNow(); }

QString writeNoise(const QString& name, int seconds) {
  const test::Sound sound = test::makeSound(44100, 2, int64_t(seconds) * 44100, noise);
  const QString path = test::homeDir() + "/" + name;
  EXPECT_TRUE(test::writeFloatWav(path, sound));
  return path;
}

TEST_F(DeckTest, PositionNowIsThePositionAfterTheLastBlock) {
  BassStream& d = makeDeck(44100);
  EXPECT_EQ(readNow(d), 0.0);
  ASSERT_TRUE(d.OpenStream(writeNoise("a.wav", 4), AUDIOTrackInfo()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the ring fills
  EXPECT_EQ(readNow(d), d.getPosition());
  ASSERT_TRUE(d.play());
  double last = -1;
  for (int block = 0; block < 20; ++block) {
    render(2048);
    EXPECT_EQ(readNow(d), d.getPosition()) << block;
    EXPECT_GE(readNow(d), last);
    last = readNow(d);
  }
  EXPECT_GT(last, 0.5);
  // A seek shows at once, before the next block.
  ASSERT_TRUE(d.setPositionSeconds(2.5));
  EXPECT_DOUBLE_EQ(readNow(d), 2.5);
  d.close();
  EXPECT_EQ(readNow(d), 0.0);
}

TEST_F(DeckTest, PositionNowNeverWaitsWhileTheDeckLoadsAndPlays) {
  BassStream& d = makeDeck(44100);
  const QString a = writeNoise("a.wav", 2);
  const QString b = writeNoise("b.wav", 3);
  std::atomic<bool> stop{false};
  std::atomic<long long> reads{0};
  std::atomic<bool> sane{true};
  std::thread reader([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      const double t = readNow(d);
      if (!(t >= 0.0 && t <= 3.0)) sane = false;
      reads.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(d.OpenStream(round % 2 ? a : b, AUDIOTrackInfo()));
    ASSERT_TRUE(d.play());
    render(4096);
    d.close();
  }
  stop = true;
  reader.join();
  EXPECT_TRUE(sane);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace dj::audio
