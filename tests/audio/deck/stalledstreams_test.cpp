// A render stalled inside the procedure of a deck's own stream (the track,
// a pad, a sequencer voice), as a device thread stopped mid-callback would
// be, past the wait that frees the stream: the owner lets go of what it
// plays without waiting for that render, and what the procedure reads stays
// until the render has returned (AddressSanitizer: freed under it before).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "audio/deck/arrangerdeck.h"
#include "audio/deck/bassarrangersample.h"
#include "audio/deck/basssample3.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

QString writeWav(const QString& name, int64_t frames) {
  const QString path = test::homeDir() + "/" + name;
  EXPECT_TRUE(test::writeFloatWav(path, test::makeSound(48000, 2, frames, noise)));
  return path;
}

class StalledStreamTest : public DeckTest {
 protected:
  void SetUp() override {
    stalledHooks = true;
    DeckTest::SetUp();
  }
  // Stalls the next render inside `stream`'s procedure, runs `teardown`
  // meanwhile, then lets the render go on.
  void tearDownUnder(uint32_t stream, const std::function<void()>& teardown) {
    ASSERT_NE(stream, 0u);
    test::StalledHooks::armStream(stream);
    EXPECT_TRUE(test::StalledHooks::tearDownUnder(
        [&] {
          std::vector<float> block(2 * 256);
          core().nullDeviceRender(block.data(), 256);
        },
        teardown));
  }
};

TEST_F(StalledStreamTest, ATrackUnloadedUnderARenderStalledInTheDeckStream) {
  const QString track = writeWav("track.wav", 48000);
  const QString next = writeWav("next.wav", 24000);
  enum Teardown { kUnload, kAnotherTrack, kDeckFreed };
  for (const Teardown c : {kUnload, kAnotherTrack, kDeckFreed}) {
    SCOPED_TRACE(c == kUnload ? "unload" : c == kAnotherTrack ? "another track" : "deck freed");
    BassStream& d = makeDeck(48000);
    ASSERT_TRUE(d.OpenStream(track, AUDIOTrackInfo()));
    ASSERT_TRUE(d.play());
    render(2048);
    tearDownUnder(d.deckStream(), [&] {
      if (c == kUnload)
        deck->close();
      else if (c == kAnotherTrack)
        EXPECT_TRUE(deck->OpenStream(next, AUDIOTrackInfo()));
      else
        deck.reset();
    });
    if (deck) {
      deck->play();
      render(1024);
    }
  }
}

TEST_F(StalledStreamTest, APadUnloadedUnderARenderStalledInItsStream) {
  const QString sound = writeWav("pad.wav", 24000);
  const QString other = writeWav("other.wav", 12000);
  BassStream& d = makeDeck(48000);
  d.createSamplers();
  for (const bool reload : {false, true}) {
    SCOPED_TRACE(reload ? "another sound" : "unload");
    d.loadSample(1, sound);
    BassSample3* pad = d.pad(1);
    ASSERT_TRUE(pad && pad->isLoaded());
    pad->play();
    render(512);
    ASSERT_TRUE(pad->isPlaying());
    tearDownUnder(pad->stream(), [&] {
      if (reload)
        d.loadSample(1, other);
      else
        pad->unload();
    });
  }
}

TEST_F(StalledStreamTest, ASequencerRowUnloadedUnderARenderStalledInAVoice) {
  const QString sound = writeWav("hit.wav", 24000);
  const QString other = writeWav("other.wav", 12000);
  BassStream& d = makeDeck(48000);
  for (const bool reload : {false, true}) {
    SCOPED_TRACE(reload ? "another sound" : "unload");
    d.loadSequencerSample(0, sound);
    BassArrangerSample* row = d.sequencer().row(0);
    ASSERT_TRUE(row && row->isLoaded());
    AUDIOArrangerSampleConfig pattern;
    pattern.steps[0] = true;
    row->setPattern(pattern);
    row->play(0, BassSample3::now());
    // The hit's voice: the first, all being free.
    tearDownUnder(row->voiceStream(0), [&] {
      if (reload)
        d.loadSequencerSample(0, other);
      else
        row->unload();
    });
  }
}

// The pad or the row itself goes (the pads made anew, a row deleted, the
// deck destroyed with its pads and sequencer): what the procedure reads of
// it stays until the stalled render has returned.
TEST_F(StalledStreamTest, PadsAndRowsDestroyedUnderARenderStalledInThem) {
  const QString sound = writeWav("sound.wav", 24000);
  enum Teardown { kPadsMadeAnew, kPadDeckFreed, kRowDeleted, kRowDeckFreed };
  const char* const names[] = {"pads made anew", "deck freed under a pad", "row deleted",
                               "deck freed under a row"};
  for (const Teardown c : {kPadsMadeAnew, kPadDeckFreed, kRowDeleted, kRowDeckFreed}) {
    SCOPED_TRACE(names[c]);
    BassStream& d = makeDeck(48000);
    uint32_t stream = 0;
    std::unique_ptr<BassArrangerSample> row;
    if (c == kPadsMadeAnew || c == kPadDeckFreed) {
      d.createSamplers();
      d.loadSample(1, sound);
      BassSample3* pad = d.pad(1);
      ASSERT_TRUE(pad && pad->isLoaded());
      pad->setLoop(true);
      pad->play();
      render(512);
      ASSERT_TRUE(pad->isPlaying());
      stream = pad->stream();
    } else {
      BassArrangerSample* hit = d.sequencer().row(0);
      if (c == kRowDeleted) {
        row = std::make_unique<BassArrangerSample>(hit->channel(), d.sequencer().mixer());
        hit = row.get();
      }
      ASSERT_TRUE(hit->open(sound));
      AUDIOArrangerSampleConfig pattern;
      pattern.steps[0] = true;
      hit->setPattern(pattern);
      hit->play(0, BassSample3::now());
      stream = hit->voiceStream(0);
    }
    tearDownUnder(stream, [&] {
      if (c == kPadsMadeAnew)
        d.createSamplers();
      else if (c == kRowDeleted)
        row.reset();
      else
        deck.reset();
    });
    if (deck) render(1024);
  }
}

}  // namespace
}  // namespace dj::audio
