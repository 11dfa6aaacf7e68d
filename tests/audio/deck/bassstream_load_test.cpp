// Loading tracks onto a deck: the state it reports, and files it refuses.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <memory>
#include <thread>

#include "app/appsettings.h"
#include "audio/deck/basscircularbuffer.h"
#include "audio/records/librarylink.h"
#include "tests/audio/deck/deckfixture.h"
#include "tests/audio/deck/refusingsoundlayer.h"
#include "tests/audio/deck/wavfixture.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/support/testenv.h"

namespace dj::audio {
namespace {

// Writes a sound file into the test home directory. The path comes back even when writing fails,
// since EXPECT only records the failure; the caller's load then fails too.
QString writeWav(const QString& name, int rate, int channels, int64_t frames) {
  const QString path = test::homeDir() + "/" + name;
  EXPECT_TRUE(test::writeFloatWav(path, test::makeSound(rate, channels, frames, noise)));
  return path;
}

// The ids of the load and unload values, in the order sent.
std::vector<int> loadSequence(const std::vector<int>& ids) {
  // Only membership counts here. The order of the result comes from the ids passed in, and
  // repeated ids stay, so a value sent twice shows up as a mismatch.
  static const std::vector<int> kLoadIds = {54, 13, 10, 22, 4, 40, 25};
  std::vector<int> out;
  std::copy_if(ids.begin(), ids.end(), std::back_inserter(out), [](int id) {
    return std::find(kLoadIds.begin(), kLoadIds.end(), id) != kLoadIds.end();
  });
  return out;
}

TEST_F(DeckTest, LoadingATrackDescribesItAndLoadingAnotherUnloadsItFirst) {
  BassStream& d = makeDeck(48000);
  // Three minutes at a low rate keep the file small; windows count seconds.
  const QString path = writeWav("three.wav", 8000, 1, 180 * 8000);
  AUDIOTrackInfo info;
  info.media.title = "Three";
  info.media.bpm = 120.0f;
  info.keyResults.key = 7;
  // Drops whatever was sent before the load, so the sequence below is that of the load alone.
  emitted.clear();

  ASSERT_TRUE(d.OpenStream(path, info));
  // 54 and 13 lead even on a deck that held nothing. They are also the two ids that a load of an
  // unplayable file still sends.
  EXPECT_EQ(loadSequence(ids()), (std::vector<int>{54, 13, 10, 22, 4, 40, 25}));
  EXPECT_TRUE(d.isLoaded());
  EXPECT_FALSE(d.isPlaying());
  EXPECT_EQ(d.trackPath(), path);
  EXPECT_DOUBLE_EQ(d.getLengthSeconds(), 180.0);
  EXPECT_EQ(of(10).at(0).value.toString(), path);
  EXPECT_EQ(of(22).at(0).value.value<AudioMediaInfo>().title, "Three");
  const AUDIOLength length = of(4).at(0).value.value<AUDIOLength>();
  // One hundred windows a second and one more: 180 * 100 + 1 = 18001. The file's rate does not
  // enter into it, as the 44100 Hz file below shows with 101 for its one second.
  EXPECT_EQ(length.count, 18001);
  EXPECT_DOUBLE_EQ(length.length, 180.0);
  EXPECT_EQ(length.path, path);
  EXPECT_FALSE(length.rescan);
  ASSERT_TRUE(length.peaks && length.maxima && length.colours);
  EXPECT_EQ(of(40).at(0).value.value<AUDIOBPMResults>().bpm, 120.0);
  EXPECT_EQ(of(25).at(0).value.value<AUDIOKeyResults>().key, 7);

  // The second load has to meet a playing deck, to show that it stops the first track and does not
  // start the new one.
  ASSERT_TRUE(d.play());
  render(4800);
  emitted.clear();
  const QString second = writeWav("second.wav", 44100, 2, 44100);
  ASSERT_TRUE(d.OpenStream(second, AUDIOTrackInfo()));
  EXPECT_EQ(loadSequence(ids()), (std::vector<int>{54, 13, 10, 22, 4, 40, 25}));
  EXPECT_EQ(of(54).at(0).value.toInt(), 1);
  EXPECT_FALSE(d.isPlaying());
  EXPECT_EQ(d.trackPath(), second);
  EXPECT_EQ(of(4).at(0).value.value<AUDIOLength>().count, 101);
  EXPECT_TRUE(errors.empty());

  d.close();
  EXPECT_FALSE(d.isLoaded());
  EXPECT_TRUE(d.trackPath().isEmpty());
  EXPECT_EQ(d.getLengthSeconds(), 0.0);
  // Counted since the last clear: one from loading the second track over the first, one from
  // close().
  EXPECT_EQ(of(54).size(), 2u);
}

// The lengths a deck reported counting, by path.
class CountingLibrary : public LibraryLink {
 public:
  AUDIOTrackInfo getAudioMediaInfo(const QString&, bool, int, int) override { return {}; }
  void addLoopCapture(const QString&, const QString&, double, double) override {}
  void trackLengthCounted(const QString& path, double seconds) override {
    // Keeps the file name only, so the expected text does not depend on the test home directory.
    // QString prints the double with up to six significant digits and no trailing zeros, so 180.0
    // reads "180".
    counted << QStringLiteral("%1 %2").arg(QFileInfo(path).fileName()).arg(seconds);
  }
  QStringList counted;
};

// The library's length may be a container's; a deck that counts another
// one as it loads the file tells the library, and only then.
TEST_F(DeckTest, ALoadTellsTheLibraryALengthOtherThanTheOneItWasGiven) {
  BassStream& d = makeDeck(48000);
  CountingLibrary library;
  d.setLibraryLink(&library);
  const QString path = writeWav("counted.wav", 8000, 1, 180 * 8000);
  const struct {
    // The 0.017 s between 179.983 and 180 is already enough for a report, while an equal length
    // gives none.
    double stored;
    QStringList counted;
  } cases[] = {
      {179.983, {"counted.wav 180"}},
      {180.0, {}},
      {0.0, {"counted.wav 180"}},  // a file the library does not know
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each round loads the same file again, so reports of the round before must not be counted.
    library.counted.clear();
    AUDIOTrackInfo info;
    info.media.lengthSeconds = c.stored;
    ASSERT_TRUE(d.OpenStream(path, info));
    EXPECT_EQ(library.counted, c.counted);
  }
  d.close();
  // The library is a local of this test, so the deck lets go of it before it is destroyed.
  d.setLibraryLink(nullptr);
}

TEST_F(DeckTest, AutomaticGainFollowsTheTracksLoudness) {
  BassStream& d = makeDeck(48000);
  // Switched on before the loads, because the gain is read straight after each one. The setting is
  // shared by the whole program, so the test switches it off again at its end.
  app_settings::update([](published_settings& s) { s.mixer_options.autoGain = true; });
  const QString path = writeWav("gain.wav", 8000, 1, 8000);
  const struct {
    // A louder track gets a lower gain: -14 gives -6.5 and -30 gives 4.7639. The -9999 entry
    // yields the default gain, not an extreme one computed from it.
    float loudness;
    float gain;
  } cases[] = {{-14.0f, -6.5f}, {-9999.0f, BassStream::kGainDefault}, {-30.0f, 4.7639f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loudness);
    AUDIOTrackInfo info;
    info.loudnessGain = c.loudness;
    ASSERT_TRUE(d.OpenStream(path, info));
    EXPECT_NEAR(d.getGain(), c.gain, 1e-4);
  }
  app_settings::update([](published_settings& s) { s.mixer_options.autoGain = false; });
}

// A load whose file is prepared on another thread, as the engine's loader
// does, then swapped in on the deck's.
bool openPreparedElsewhere(BassStream& deck, const QString& path, const AUDIOTrackInfo& info) {
  // The loader thread fills this pointer and the calling thread reads it only after join(), so no
  // lock is needed. Ownership then moves into openPrepared().
  std::unique_ptr<Deck::PreparedStream> prepared;
  std::thread loader([&] { prepared = deck.prepareStream(path); });
  loader.join();
  return deck.openPrepared(path, info, std::move(prepared));
}

TEST_F(DeckTest, FilesThatCannotBePlayedLeaveTheDeckEmpty) {
  BassStream& d = makeDeck(48000);
  const QString good = writeWav("good.wav", 44100, 2, 44100);
  const QString empty = test::homeDir() + "/empty.mp3";
  test::writeFile(empty, QByteArray());
  // The name ends in .wav but the content is 2250 bytes of plain text, so the extension alone must
  // not get a file accepted.
  const QString text = test::homeDir() + "/notes.wav";
  test::writeFile(text, QByteArray("these are not the sounds you are looking for\n").repeated(50));
  const QString six = writeWav("six.wav", 44100, 6, 4410);
  // Nothing is written at this path. The deck reports a missing file with the same message as one
  // it cannot decode.
  const QString missing = test::homeDir() + "/missing.wav";

  // The six-channel file is a proper WAV file that fails for its channel count, hence its own
  // message.
  const struct {
    QString path;
    QString message;
  } cases[] = {{empty, "Unsupported file format."},
               {text, "Unsupported file format."},
               {missing, "Unsupported file format."},
               {six, "Channels number not supported."}};
  // Both ways of loading must fail alike, with the same error, values and empty deck, so each file
  // goes through each of them.
  for (const bool prepared : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path.toStdString() + (prepared ? " prepared on another thread" : ""));
      // Each round starts from a loaded, playing deck; on one already empty, the checks below
      // would pass without the failed load having unloaded anything.
      ASSERT_TRUE(d.OpenStream(good, AUDIOTrackInfo()));
      ASSERT_TRUE(d.play());
      errors.clear();
      emitted.clear();
      EXPECT_FALSE(prepared ? openPreparedElsewhere(d, c.path, AUDIOTrackInfo())
                            : d.OpenStream(c.path, AUDIOTrackInfo()));
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, 8);
      EXPECT_EQ(errors[0].message, c.message);
      EXPECT_EQ(errors[0].deck, 1);
      // Only the unloading half of the sequence: the old track goes, and no path, length or tempo
      // of a new one follows.
      EXPECT_EQ(loadSequence(ids()), (std::vector<int>{54, 13}));
      EXPECT_FALSE(d.isLoaded());
      EXPECT_FALSE(d.play());
      EXPECT_TRUE(d.trackPath().isEmpty());
      // Pulls sound through the deck after the failure, so the output is also exercised with no
      // track in it.
      render(1024);
    }
  // The deck goes on working.
  ASSERT_TRUE(d.OpenStream(good, AUDIOTrackInfo()));
  EXPECT_TRUE(d.isLoaded());
}

// A deck on its external input takes no track, and says so; the track it
// held is there again when it plays its own sound.
TEST_F(DeckTest, ADeckOnItsExternalSourceRefusesALoadAndSaysWhy) {
  BassStream& d = makeDeck(48000);
  const QString held = writeWav("held.wav", 44100, 2, 44100);
  const QString next = writeWav("next.wav", 44100, 2, 44100);
  // The track goes in before the mode changes, as the deck takes none afterwards.
  ASSERT_TRUE(d.OpenStream(held, AUDIOTrackInfo()));
  // Mode 3 puts the deck on its external source; mode 0 further down gives it back its own track
  // player.
  d.setPanelMode(3);
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared on another thread" : "opened on the deck's");
    errors.clear();
    emitted.clear();
    EXPECT_FALSE(prepared ? openPreparedElsewhere(d, next, AUDIOTrackInfo())
                          : d.OpenStream(next, AUDIOTrackInfo()));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 8);
    EXPECT_EQ(errors[0].message,
              "Deck 1 plays its External Source. Choose Track Player to load a new Track!");
    EXPECT_EQ(errors[0].deck, 1);
    EXPECT_EQ(errors[0].priority, 95);
    // Unlike a file that cannot be played, which still sends 54 and 13, this load is turned down
    // before anything is unloaded. The held track therefore keeps its place.
    EXPECT_TRUE(loadSequence(ids()).empty());
    EXPECT_EQ(d.trackPath(), held);
  }
  d.setPanelMode(0);
  errors.clear();
  // The same file that was refused twice now loads, so the mode alone was the reason.
  ASSERT_TRUE(d.OpenStream(next, AUDIOTrackInfo()));
  EXPECT_TRUE(errors.empty());
}

// The sound layer refusing the stream of a file the decoder took, or its
// place in the deck's mixer.
class RefusedStreamTest : public DeckTest {
 protected:
  // The refusing layer takes the place of the modules bound so far, which are unbound first. The
  // null device is opened last so that it runs on the layer just bound.
  void SetUp() override {
    DeckTest::SetUp();
    snd::unbindModules();
    ASSERT_TRUE(test::RefusingSoundLayer::bind());
    openNullDevice(48000, 2);
  }
  void TearDown() override {
    // The refusal is set through a static call and does not belong to the fixture, so it is lifted
    // here in case a test stopped early and left it on.
    test::RefusingSoundLayer::refuse(test::RefusingSoundLayer::Refuse::Nothing);
    DeckTest::TearDown();
  }
};

TEST_F(RefusedStreamTest, ATrackTheSoundLayerWillNotPlayLeavesTheDeckEmptyAndSaysWhy) {
  using Refuse = test::RefusingSoundLayer::Refuse;
  BassStream& d = makeDeck(48000);
  const QString good = writeWav("good.wav", 44100, 2, 44100);
  const QString refused = writeWav("refused.wav", 44100, 2, 44100);
  // Two ways of loading times two places of refusal makes four rounds, each starting from a
  // playing deck.
  for (const bool prepared : {false, true})
    for (const Refuse refusal : {Refuse::Stream, Refuse::MixerInput}) {
      SCOPED_TRACE(std::string(refusal == Refuse::Stream ? "stream" : "mixer input") +
                   (prepared ? ", prepared on another thread" : ""));
      ASSERT_TRUE(d.OpenStream(good, AUDIOTrackInfo()));
      ASSERT_TRUE(d.play());
      render(1024);
      errors.clear();
      emitted.clear();
      // Switched on only around the load under test; the good track above needs a layer that
      // accepts it.
      test::RefusingSoundLayer::refuse(refusal);
      EXPECT_FALSE(prepared ? openPreparedElsewhere(d, refused, AUDIOTrackInfo())
                            : d.OpenStream(refused, AUDIOTrackInfo()));
      // Lifted before the checks, because a failing ASSERT leaves the test at once.
      test::RefusingSoundLayer::refuse(Refuse::Nothing);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, 8);
      EXPECT_EQ(errors[0].message,
                QString("File %1 could not be played: the sound system refused it.").arg(refused));
      EXPECT_EQ(errors[0].deck, 1);
      EXPECT_EQ(errors[0].priority, 95);
      EXPECT_FALSE(d.isLoaded());
      EXPECT_FALSE(d.play());
      EXPECT_TRUE(d.trackPath().isEmpty());
      EXPECT_TRUE(of(10).empty());  // no file loaded was ever said
      render(1024);
    }
  // The deck goes on working.
  errors.clear();
  // The refused file itself loads now, which shows that the failures came from the sound layer and
  // that they left nothing behind in the deck.
  ASSERT_TRUE(d.OpenStream(refused, AUDIOTrackInfo()));
  EXPECT_TRUE(d.play());
  render(1024);
  EXPECT_TRUE(errors.empty());
}

TEST_F(DeckTest, ATrackWhoseFileDisappearsWhilePlayingIsUnloaded) {
  BassStream& d = makeDeck(44100);
  const int64_t block = BassCircularBuffer::kBlockFrames;
  // Eight blocks long, so that a seek can reach a part well beyond the start that gets played
  // first.
  const QString path = writeWav("gone.wav", 44100, 2, 8 * block);
  ASSERT_TRUE(d.OpenStream(path, AUDIOTrackInfo()));
  ASSERT_TRUE(d.play());
  render(8192);

  // On POSIX systems removing an open file takes away only its name, and the deck could read on
  // through its own handle. This second handle is opened before the removal so that the content
  // can be cut to nothing afterwards.
  QFile held(path);
  ASSERT_TRUE(held.open(QIODevice::ReadWrite));
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(held.resize(0));
  emitted.clear();
  // Jumps to the start of the seventh of the eight blocks, so the deck must ask for sound that the
  // file no longer has.
  ASSERT_TRUE(d.setPositionSeconds(6.0 * block / 44100.0));
  // The rendering inside the condition keeps the deck asking for sound, and qWaitFor runs the
  // event loop between tries, so a report from another thread can arrive. It gives up after 10
  // seconds.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        render(512);
        return !errors.empty();
      },
      10000));
  EXPECT_EQ(errors[0].code, 8);
  EXPECT_EQ(errors[0].message, QString("File %1 could not be read").arg(path));
  EXPECT_FALSE(d.isLoaded());
  // The track is unloaded exactly once, however many renders ran before the error was noticed.
  EXPECT_EQ(of(54).size(), 1u);

  // The outputs still run and take the next track.
  render(4096);
  const QString next = writeWav("next.wav", 44100, 2, 44100);
  ASSERT_TRUE(d.OpenStream(next, AUDIOTrackInfo()));
  EXPECT_TRUE(d.play());
  render(4096);
  // Still the one error of the lost file: the next track added none.
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(DeckTest, LibraryChangesReachTheDeckOfTheirTrackOnly) {
  BassStream& d = makeDeck(48000);
  const QString path = writeWav("tagged.wav", 8000, 1, 8000);
  AUDIOTrackInfo changed;
  // The path decides whether a change concerns this deck. The title is only the payload that shows
  // whether it was taken over.
  changed.media.path = path;
  changed.media.title = "Renamed";
  EXPECT_FALSE(d.databaseTagChanged(changed));  // nothing loaded
  ASSERT_TRUE(d.OpenStream(path, AUDIOTrackInfo()));
  EXPECT_TRUE(d.databaseTagChanged(changed));
  EXPECT_EQ(d.trackInfo().media.title, "Renamed");
  // Another path with another title: the call returns false and the loaded track keeps the name it
  // got before.
  changed.media.path = test::homeDir() + "/other.wav";
  changed.media.title = "Other";
  EXPECT_FALSE(d.databaseTagChanged(changed));
  EXPECT_EQ(d.trackInfo().media.title, "Renamed");
}

TEST_F(DeckTest, AFileErrorOfAnEarlierTrackLeavesTheNextOneLoaded) {
  BassStream& d = makeDeck(48000);
  const QString first = writeWav("first.wav", 44100, 2, 44100);
  const QString second = writeWav("second.wav", 44100, 2, 44100);
  ASSERT_TRUE(d.OpenStream(first, AUDIOTrackInfo()));
  // The decoder thread reports the first file gone; before the report is
  // handled, the second track loads.
  BassCircularBuffer* ring = d.ring();
  // Emitted from a separate thread, as the decoder would. The ring is fetched beforehand, while
  // the first track is still loaded.
  std::thread decoder([ring] { emit ring->sendFileError("File first.wav could not be read"); });
  // Waiting here fixes the order: the report is out before the second load begins.
  decoder.join();
  ASSERT_TRUE(d.OpenStream(second, AUDIOTrackInfo()));
  // Delivers anything still queued from the first track. Without this the checks could pass merely
  // because the old report had not arrived yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(d.isLoaded());
  EXPECT_EQ(d.trackPath(), second);
}

}  // namespace
}  // namespace dj::audio
