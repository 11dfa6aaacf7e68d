// A deck load through the "load" action with the real library behind the
// engine: a tagged MP3 of clicks at 128 BPM is read, analysed for deck 1,
// stored and handed back to the deck; a second load is not analysed again
// and gets the cue a deck set.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <mutex>

#include "audio/deck/bassstream.h"
#include "audio/records/enginerecords.h"
#include "enginetest.h"
#include "library/librarylinkadapter.h"
#include "library/yplaylistdatabase.h"
#include "platform/sound/soundlinked.h"
#include "tests/audio/deck/analysisfixtures.h"
#include "tests/platform/sound/audiofixtures.h"

namespace dj::audio {
namespace {

using dj::dbase::YPlaylistDatabase;

class LoadRoadTest : public EngineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dj::snd::bindLinkedModules());
    dj::audio::installDeckServices();
    EngineTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    libraryFile = dir.filePath("lib.db");
    QFile(libraryFile).open(QIODevice::WriteOnly);
    openLibrary();
    start();
    engine->setLibraryLink(link.get());
    QObject::connect(db(), &YPlaylistDatabase::send_ui_action, engine,
                     &BassControl::received_ui_action);
    QObject::connect(engine, &BassControl::send_audio_property_changed, db(),
                     &YPlaylistDatabase::received_audio_property_changed);
  }
  void TearDown() override {
    BassControl::deleteInstance();
    db()->unloadDatabase(nullptr, nullptr);
    EngineTest::TearDown();
    dj::snd::unbindModules();
  }
  static YPlaylistDatabase* db() { return YPlaylistDatabase::instance(); }
  void openLibrary() {
    ASSERT_TRUE(db()->changeDatabase(libraryFile));
    db()->loadAllTracks(nullptr, nullptr);
    link = std::make_unique<dbase::LibraryLinkAdapter>(db());
  }
  void load(int n, const QString& path) {
    control_value v;
    v.kind = CV_set;
    v.text = path;
    inEngine([&] { engine->received_ui_action(UI_load, n, v); });
  }
  // Waits, handling the library's events, until the engine sent a state
  // value that `match` accepts.
  bool waitForState(const std::function<bool(const Sent&)>& match) {
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      bool found = false;
      inEngine([&] {
        for (const Sent& s : sent) found = found || (s.signal == 0 && match(s));
      });
      if (found) return true;
    }
    return false;
  }

  QTemporaryDir dir;
  QString libraryFile;
  std::unique_ptr<dbase::LibraryLinkAdapter> link;
};

TEST_F(LoadRoadTest, TheFirstLoadIsAnalysedForItsDeckAndTheSecondGetsTheStoredCues) {
  const QString path = dir.filePath("click.mp3");
  dj::test::AudioFileTags tags;
  tags.fields = {{"title", "Click"}, {"artist", "Metronome"}};
  const dj::test::Fixture click = dj::test::clickTrack(128.0, 0.25, 30.0);
  ASSERT_EQ(dj::test::writeAudioFile(path.toStdString(), "mp3", click.rate, click.channels,
                                     click.samples, tags),
            "");
  inEngine([&] {
    for (int n : {1, 2}) {
      deck(n)->opens = true;
      deck(n)->calls.clear();
    }
  });

  load(1, path);
  const auto finished = [&](const Sent& s) {
    if (s.id != AUDIO_ANALYSIS_PROGRESS || s.channel != 1) return false;
    const auto d = s.value.value<AudioAnalyzeData>();
    return d.status == 2 && d.path == path;
  };
  ASSERT_TRUE(waitForState(finished));
  ASSERT_TRUE(waitForState([](const Sent& s) { return s.id == AUDIO_KEY_RESULTS; }));
  QStringList calls;
  inEngine([&] { calls = deck(1)->calls; });
  EXPECT_EQ(calls.value(0).toStdString(), "OpenStream click.mp3 0");
  EXPECT_TRUE(calls.filter("databaseTagChanged click.mp3 128").size() > 0) << calls.join('\n').toStdString();

  // Deck 1 sets a cue; the library keeps it.
  const dbase::TrackPtr track = db()->getTrack(path);
  ASSERT_TRUE(track);
  inEngine([&] {
    emit engine->send_audio_property_changed(AUDIO_CUE_SET, 1,
                                             QVariant::fromValue(AudioCue{path, 2, 5.5, 0, "Verse"}));
  });
  QDeadlineTimer deadline(10000);
  while (track->cues().isEmpty() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(track->title(), "Click");
  EXPECT_NEAR(track->bpm(), 128.0, 0.1);

  // A second load of the file: analysed, so nothing is queued, and the cue
  // comes with it.
  inEngine([&] { deck(2)->calls.clear(); });
  load(2, path);
  inEngine([&] { calls = deck(2)->calls.filter(QRegularExpression("^(OpenStream|setCue)")); });
  EXPECT_EQ(calls.mid(0, 3).join(" | ").toStdString(),
            "OpenStream click.mp3 1 | setCue 2 5.5 | setCueName 2 Verse");

  // The reopened library has it all.
  BassControl::deleteInstance();
  db()->unloadDatabase(nullptr, nullptr);
  openLibrary();
  const AUDIOTrackInfo info = db()->getAudioMediaInfo(path, false, -1, 0);
  EXPECT_TRUE(info.analysed);
  EXPECT_NEAR(info.media.bpm, 128.0, 0.1);
  EXPECT_EQ(info.media.artist, "Metronome");
  EXPECT_GE(info.keyResults.key, -1);
  EXPECT_FALSE(db()->getTrack(path)->text(dbase::ColumnKey).isEmpty());
  EXPECT_GT(info.beatTimes.size(), 50);
  EXPECT_LT(info.loudnessGain, 0.0f);
  EXPECT_GT(info.loudnessGain, -70.0f);
  EXPECT_EQ(db()->getTrackCues(path).value(2).name, "Verse");
}

}  // namespace
}  // namespace dj::audio
