// A track prepared on another thread, as the engine's loader prepares it,
// then swapped into the deck on its own: the deck plays on meanwhile, and
// the prepared decoder is the one the deck then reads.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <chrono>
#include <memory>
#include <thread>

#include "audio/deck/basscircularbuffer.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

TEST_F(DeckTest, APreparedTrackLeavesTheDeckPlayingUntilItIsSwappedIn) {
  BassStream& d = makeDeck(48000);
  const QString first = test::homeDir() + "/first.wav";
  const QString next = test::homeDir() + "/next.wav";
  ASSERT_TRUE(test::writeFloatWav(first, test::makeSound(8000, 1, 8000, noise)));
  ASSERT_TRUE(test::writeFloatWav(next, test::makeSound(44100, 2, 3 * 44100, noise)));
  ASSERT_TRUE(d.OpenStream(first, AUDIOTrackInfo()));
  ASSERT_TRUE(d.play());
  emitted.clear();
  std::unique_ptr<Deck::PreparedStream> prepared;
  std::thread loader([&] { prepared = d.prepareStream(next); });
  loader.join();
  ASSERT_TRUE(prepared);
  EXPECT_TRUE(d.isPlaying());
  EXPECT_TRUE(ids().empty());
  AUDIOTrackInfo info;
  info.media.title = "Next";
  ASSERT_TRUE(d.openPrepared(next, info, std::move(prepared)));
  EXPECT_EQ(of(54).size(), 1u);  // the old track unloaded
  EXPECT_EQ(of(10).at(0).value.toString(), next);
  EXPECT_FALSE(d.isPlaying());
  EXPECT_EQ(d.trackPath(), next);
  EXPECT_DOUBLE_EQ(d.getLengthSeconds(), 3.0);
  EXPECT_EQ(of(22).at(0).value.value<AudioMediaInfo>().title, "Next");
  // The ring the loader started decodes for the deck: the track plays.
  ASSERT_NE(d.ring(), nullptr);
  for (QDeadlineTimer giveUp(10000); !d.ring()->isSettled();) {
    ASSERT_FALSE(giveUp.hasExpired()) << "the decode ring never filled";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(d.play());
  render(4800);
  EXPECT_GT(d.getPosition(), 0.0);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace dj::audio
