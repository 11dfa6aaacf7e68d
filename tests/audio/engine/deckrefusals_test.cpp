// A track sent to a deck that will not take it, through the engine's load
// as the track table's double-click sends it, with real decks: the DJ is
// told why, once, and the decks keep what they held.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include "audio/deck/bassstream.h"
#include "enginetest.h"
#include "tests/audio/deck/refusingsoundlayer.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

using test::RefusingSoundLayer;

class DeckRefusalTest : public EngineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RefusingSoundLayer::bind());
    EngineTest::SetUp();
    BassControl::setDeckFactory([](int n, BassRecordStream* recorder, QObject* parent) -> Deck* {
      return new BassStream(n, recorder, parent);
    });
    for (const char* name : {"playing.wav", "asked.wav"}) {
      const QString path = QDir(test::homeDir()).filePath(name);
      ASSERT_TRUE(test::writeFloatWav(
          path, test::makeSound(44100, 2, 44100, [](int64_t f, int) { return f % 50 * 0.01f; })));
      tracks << path;
    }
    start();
  }
  void TearDown() override {
    RefusingSoundLayer::refuse(RefusingSoundLayer::Refuse::Nothing);
    EngineTest::TearDown();
    snd::unbindModules();
  }
  void act(UIActionEnum action, int channel, const QString& text) {
    control_value v;
    v.kind = CV_set;
    v.text = text;
    inEngine([&] { engine->received_ui_action(action, channel, v); });
  }
  // The errors the engine sent, once the deck's load is over (its track's
  // preparation on the loader ends in an error or a loaded file) or 10 s
  // have passed.
  std::vector<Sent> errorsAfterLoad(int deckNumber) {
    const QDeadlineTimer deadline(10000);
    for (bool over = false; !over && !deadline.hasExpired(); QThread::yieldCurrentThread()) {
      inEngine([&] {
        for (const Sent& s : sent)
          over = over || s.signal == 3 ||
                 (s.signal == 0 && s.id == AUDIO_FILE_LOADED && s.channel == deckNumber);
      });
    }
    std::vector<Sent> out;
    inEngine([&] { out = of(3); });
    return out;
  }

  QStringList tracks;
};

// Deck 2 plays; the DJ double-clicks a track, which goes to deck 1, the
// deck that is not playing.
TEST_F(DeckRefusalTest, ATrackForADeckThatWillNotTakeItSaysWhyOnce) {
  using Refuse = RefusingSoundLayer::Refuse;
  const struct {
    const char* why;
    bool externalSource;
    Refuse refusal;
    QString message;
  } cases[] = {
      {"deck 1 on its external source", true, Refuse::Nothing,
       "Deck 1 plays its External Source. Choose Track Player to load a new Track!"},
      {"the sound layer refusing the track's stream", false, Refuse::Stream,
       QString("File %1 could not be played: the sound system refused it.").arg(tracks[1])},
  };
  inEngine([&] {
    Deck* playing = engine->getDeck(2);
    ASSERT_TRUE(playing->OpenStream(tracks[0], AUDIOTrackInfo()));
    ASSERT_TRUE(playing->play());
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    act(UI_show_panel, c.externalSource ? 100000 : 100, "");
    inEngine([&] { sent.clear(); });
    RefusingSoundLayer::refuse(c.refusal);
    act(UI_load, kChannelDefault, tracks[1]);
    const std::vector<Sent> errors = errorsAfterLoad(1);
    RefusingSoundLayer::refuse(Refuse::Nothing);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, DJERROR_FILE);
    EXPECT_EQ(errors[0].channel, 1);
    const UIDJError error = errors[0].value.value<UIDJError>();
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.deck, 1);
    inEngine([&] {
      EXPECT_FALSE(engine->getDeck(1)->isLoaded());
      EXPECT_EQ(engine->getDeck(2)->trackPath(), tracks[0]);
      EXPECT_TRUE(engine->getDeck(2)->isPlaying());
    });
  }
  // Back on its own sound, deck 1 takes the track.
  act(UI_show_panel, 100, "");
  inEngine([&] { sent.clear(); });
  act(UI_load, kChannelDefault, tracks[1]);
  EXPECT_TRUE(errorsAfterLoad(1).empty());
  inEngine([&] { EXPECT_EQ(engine->getDeck(1)->trackPath(), tracks[1]); });
}

// Deck 1 plays its external source and deck 2 is free: a double-clicked
// track goes to deck 2, which takes it, rather than being refused by deck 1.
TEST_F(DeckRefusalTest, ADoubleClickedTrackGoesToTheDeckThatCanTakeIt) {
  act(UI_show_panel, 100000, "");
  inEngine([&] { sent.clear(); });
  act(UI_load, kChannelDefault, tracks[1]);
  EXPECT_TRUE(errorsAfterLoad(2).empty());
  inEngine([&] {
    EXPECT_EQ(engine->getDeck(2)->trackPath(), tracks[1]);
    EXPECT_FALSE(engine->getDeck(1)->isLoaded());
  });
}

}  // namespace
}  // namespace dj::audio
