// Loading and the library's reports, and the library link the decks get.
#include <QDeadlineTimer>

#include "dispatchertest.h"

namespace dj::audio::dispatch {
namespace {

// A link that answers with empty data. Only its address matters here, as one that differs from
// none().
class FakeLink : public LibraryLink {
 public:
  AUDIOTrackInfo getAudioMediaInfo(const QString&, bool, int, int) override { return {}; }
  void addLoopCapture(const QString&, const QString&, double, double) override {}
};

TEST_F(DispatcherTest, TheDecksGetTheLibraryLinkAndNeverNull) {
  EXPECT_EQ(engine->libraryLink(), LibraryLink::none());
  EXPECT_EQ(deck(1)->library, LibraryLink::none());
  FakeLink link;
  engine->setLibraryLink(&link);
  // The empty call acts as a barrier: the decks are read only after the engine has run it, behind
  // the change of link.
  inEngine([] {});
  EXPECT_EQ(deck(1)->library, &link);
  EXPECT_EQ(deck(2)->library, &link);
  // Null is turned into none(), so the decks are left with a link they can call. It also takes the
  // local link away from the engine before it goes out of scope.
  engine->setLibraryLink(nullptr);
  inEngine([] {});
  EXPECT_EQ(engine->libraryLink(), LibraryLink::none());
  EXPECT_EQ(deck(2)->library, LibraryLink::none());
}

// The library as the engine asks it: every call logged, answers set by the
// test.
class RecordingLink : public LibraryLink {
 public:
  AUDIOTrackInfo getAudioMediaInfo(const QString& path, bool analyse, int deck,
                                   int kind) override {
    // Logs the bare file name because the folder is a temporary one. "info a.mp3 0 -1 0" is a
    // plain look-up, and "info a.mp3 1 1 3" asks for an analysis for deck 1.
    calls << QString("info %1 %2 %3 %4").arg(QFileInfo(path).fileName()).arg(analyse).arg(deck).arg(kind);
    AUDIOTrackInfo info = record;
    info.media.path = path;
    return info;
  }
  void addLoopCapture(const QString&, const QString&, double, double) override {}
  void cancelAnalysis(int deck, bool restart) override {
    calls << QString("cancel %1 %2").arg(deck).arg(restart);
  }
  void stopAnalysis() override { calls << "stop"; }
  QMap<int, AudioCue> getTrackCues(const QString& path) override {
    calls << "cues " + QFileInfo(path).fileName();
    return cues;
  }
  bool readTrackTags(const QString& path, AudioMediaInfo& info) override {
    calls << "tags " + QFileInfo(path).fileName();
    info.path = path;
    return true;
  }
  AUDIOTrackInfo record;
  QMap<int, AudioCue> cues;
  QStringList calls;
};

// Uses real files because a missing path is refused before the library or a deck is asked. The
// decks are fakes whose opens flag decides whether a file opens, so the bytes need not be audio.
class LibraryRowsTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    track = dir.filePath("a.mp3");
    // b.MOV has to exist, or its row could end with the missing-file message and not with the
    // refusal of its kind. The capitals test that the ending is compared without regard to case.
    for (const QString& name : {track, dir.filePath("b.MOV")}) {
      QFile f(name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("not empty");
    }
  }
  void TearDown() override {
    // The setting lives outside the fixture and would stay on for tests that run after this one.
    autoCue(false);
    DispatcherTest::TearDown();
  }
  static void autoCue(bool on) {
    app_settings::update([on](published_settings& p) { p.general_options.autoCueFirstBeat = on; });
  }
  // A fresh link on the fresh engine: the record a track analysed at 128
  // BPM (or never analysed) with one stored cue.
  void link(bool analysed, QVector<double> beats = {}, bool cueFirstBeat = false) {
    // Assigning a new object clears the calls, record and cues of the row before but keeps the
    // address the same.
    library = RecordingLink();
    library.record.analysed = analysed;
    library.record.bpmResults.bpm = 128.0;
    library.record.beatTimes = beats;
    library.cues.insert(3, AudioCue{track, 3, 12.5, 999, "Drop"});
    // Each row runs on a new engine that does not know the link yet, so it has to be handed over
    // again.
    engine->setLibraryLink(&library);
    autoCue(cueFirstBeat);
  }
  void holds(int n) {
    deck(n)->loaded = true;
    deck(n)->path = track;
  }
  control_value named(const QString& path, QVariant payload = {}) {
    // The payload decides what a database action means: none is a changed record, the integer 0
    // reaches only the pads, and a report() carries the state of an analysis, 1 for progress and 2
    // for finished.
    control_value v = set(0);
    v.text = path;
    v.payload = payload;
    return v;
  }
  static QVariant report(int status, const QString& path) {
    AudioAnalyzeData data;
    data.status = status;
    data.path = path;
    return QVariant::fromValue(data);
  }
  static QString missing(const QString& path, int channel) {
    // The channel is filled in first, in both its places. The path goes last so that a percent
    // sign in it cannot be taken for a place marker.
    return QString("error 8@%1 8 \"File %2 does not exist. Please relocate.\" 95 %1")
        .arg(channel)
        .arg(path);
  }
  std::function<void()> asked(QStringList expected) {
    // The list is captured by copy because the check runs later, after the row's action. asked({})
    // demands that the library was not asked at all, while a row with an empty check leaves that
    // open.
    return [this, expected] { EXPECT_EQ(text(library.calls), text(expected)); };
  }

  QTemporaryDir dir;
  QString track;
  RecordingLink library;
};

TEST_F(LibraryRowsTest, LoadAsksTheLibraryOpensTheFileAndSetsItsCues) {
  const QStringList openAnalysed = {"info a.mp3 0 -1 0", "cancel 1 1", "cues a.mp3"};
  const QStringList cues = {"setCue 3 12.5", "setCueName 3 Drop"};
  // The number after the file in OpenStream is 0 for a track never analysed and 1 for an analysed
  // one; the former also brings an analysis request between the cancel and the cues. The cues are
  // fetched even when the open fails, so that row still shows "cues a.mp3" but no setCue. With
  // auto-cue on and no beats the load ends early, and "21@2 2" is not sent although deck 1 is
  // empty.
  run({
      {"never analysed: queued at the front for its deck",
       [&] { link(false); deck(1)->opens = true; }, UI_load, 1, named(track),
       QStringList{"OpenStream a.mp3 0"} + cues, {}, {},
       asked({"info a.mp3 0 -1 0", "cancel 1 1", "info a.mp3 1 1 3", "cues a.mp3"})},
      {"analysed into deck 2 while the active deck is empty: deck 2 becomes active",
       [&] { link(true); deck(2)->opens = true; }, UI_load, 2, named(track), {},
       QStringList{"OpenStream a.mp3 1"} + cues, {"21@2 2"},
       asked({"info a.mp3 0 -1 0", "cancel 2 1", "cues a.mp3"})},
      {"the active deck holds a track: it stays active",
       [&] { link(true); holds(1); deck(2)->opens = true; }, UI_load, 2, named(track), {},
       QStringList{"OpenStream a.mp3 1"} + cues, {}, {}},
      {"auto-cue puts cue 1 on the first beat and a stopped deck there",
       [&] { link(true, {0.25, 0.72}, true); deck(1)->opens = true; }, UI_load, 1, named(track),
       QStringList{"OpenStream a.mp3 1"} + cues + QStringList{"setCue 1 0.25", "goToCue 1"}, {},
       {}, asked(openAnalysed)},
      {"auto-cue without beats ends the load before the active deck changes",
       [&] { link(true, {}, true); deck(2)->opens = true; }, UI_load, 2, named(track), {},
       QStringList{"OpenStream a.mp3 1"} + cues, {}, {}},
      {"a file that does not open gets no cues",
       [&] { link(true); }, UI_load, 1, named(track), {"OpenStream a.mp3 1"}, {}, {},
       asked(openAnalysed)},
      {"a refused kind, whatever its case", [&] { link(true); }, UI_load, 1,
       named(dir.filePath("b.MOV")), {}, {},
       {"error 8@1 8 \"Unsupported file format.\" 95 1"}, asked({})},
      {"a missing file is told", [&] { link(true); }, UI_load, 1,
       named(dir.filePath("gone.mp3")), {}, {}, {missing(dir.filePath("gone.mp3"), 1)}, asked({})},
      {"a folder is no file either", [&] { link(true); }, UI_load, 2, named(dir.path()), {}, {},
       {missing(dir.path(), 2)}, asked({})},
      {"no path: nothing to load, nothing to tell", [&] { link(true); }, UI_load, 1, named(""), {},
       {}, {}, asked({})},
  });
}

// A track sent to the default deck while both decks play has no deck to go
// to: the status line says why (a missing file first), as the library
// panel does when it knows both play.
TEST_F(LibraryRowsTest, ALoadForTheDefaultDeckWhileBothPlayIsTold) {
  const auto bothPlaying = [&] {
    link(true);
    for (int n : {1, 2}) {
      holds(n);
      deck(n)->playing = true;
    }
  };
  // Channel 0 leaves the choice of deck to the engine, and the error goes out on channel 0 because
  // no deck was chosen. With both decks playing and the file gone, only the missing file is told.
  run({
      {"both playing", bothPlaying, UI_load, 0, named(track), {}, {},
       {"error 8@0 8 \"All decks are playing. Stop one deck to load a new Track!\" 95 0"},
       asked({})},
      {"both playing and the file gone", bothPlaying, UI_load, 0,
       named(dir.filePath("gone.mp3")), {}, {}, {missing(dir.filePath("gone.mp3"), 0)}, asked({})},
      {"deck 2 paused takes it",
       [&] {
         bothPlaying();
         deck(2)->playing = false;
         deck(2)->opens = true;
       },
       UI_load, 0, named(track), {},
       {"OpenStream a.mp3 1", "setCue 3 12.5", "setCueName 3 Drop"}, {}, {}},
  });
}

// A deck that prepares its loads ahead: while the file opens on the loader
// the engine answers the other deck and the mixer at once, and the loading
// deck's own later actions wait for the load, then run in the order they came.
TEST_F(LibraryRowsTest, ActionsAfterALoadMadeAheadWaitForItAndKeepTheirOrder) {
  const QString second = dir.filePath("b.mp3");
  {
    QFile f(second);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not empty");
  }
  struct Case {
    const char* name;
    bool opens;
    std::vector<std::pair<UIActionEnum, QString>> after;  // action, file for a load
    QStringList calls;                                    // on deck 2, in the end
    QString holds;                                        // the file deck 2 holds
  };
  const QStringList openA = {"OpenStream a.mp3 1", "setCue 3 12.5", "setCueName 3 Drop"};
  const QStringList openB = {"OpenStream b.mp3 1", "setCue 3 12.5", "setCueName 3 Drop"};
  // Waiting actions are neither merged nor dropped: in the second case a.mp3 opens and gets its
  // cues before b.mp3 replaces it, and the unload closes a track that was loaded first.
  const std::vector<Case> cases = {
      {"a play right after the load plays the new track",
       true,
       {{UI_play, {}}},
       openA + QStringList{"play"},
       "a.mp3"},
      {"a second load before the first is in wins",
       true,
       {{UI_load, second}, {UI_play, {}}},
       openA + openB + QStringList{"play"},
       "b.mp3"},
      {"an unload while the file opens leaves the deck empty",
       true,
       {{UI_unload_deck, {}}},
       openA + QStringList{"close", "sendAllProperties"},
       {}},
      {"a file that does not open: what came after it still runs",
       false,
       {{UI_pause, {}}},
       {"OpenStream a.mp3 1", "pause"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The link and the deck pointer are set up after this call, as they belong to the new engine.
    fresh();
    link(true);
    FakeDeck* loading = deck(2);
    loading->prepares = true;
    loading->opens = c.opens;
    // The gate must be shut before the load is sent. Otherwise the file could be open before the
    // later actions arrive, and nothing would have to wait.
    loading->shutGate();
    act(UI_load, 2, named(track));
    for (const auto& [action, file] : c.after)
      act(action, 2, file.isEmpty() ? set(1) : named(file));
    // The file is still opening: the other deck and the crossfader answer.
    act(UI_play, 1, set(1));
    act(UI_crossfader, 0, set(100));
    QStringList waiting;
    bool crossfaderSent = false;
    // Read on the engine's side, behind the actions sent above, so an empty list shows that the
    // load's OpenStream and the actions after it are all still held back.
    inEngine([&] {
      waiting = loading->calls;
      for (const Sent& s : sent) crossfaderSent |= s.signal == 0 && s.id == AUDIO_CROSSFADER;
    });
    EXPECT_EQ(text(waiting), "");
    EXPECT_EQ(text(deck(1)->calls), "play");
    EXPECT_TRUE(crossfaderSent);

    loading->openGate();
    QStringList calls;
    const QDeadlineTimer patience(30000);
    // The file opens on another thread, so the calls are polled until there are as many as
    // expected. After 30 seconds the loop gives up and the comparison below shows what did arrive.
    while (calls.size() < c.calls.size() && !patience.hasExpired())
      inEngine([&] { calls = loading->calls; });
    EXPECT_EQ(text(calls), text(c.calls));
    // One more trip through the engine can catch a call that came after the expected number was
    // reached, which the loop would miss.
    inEngine([&] { calls = loading->calls; });
    EXPECT_EQ(text(calls), text(c.calls)) << "nothing more came after";
    EXPECT_EQ(loading->loaded ? QFileInfo(loading->path).fileName() : QString(), c.holds);
  }
}

// A track sent to the default deck while that deck's own load is still
// opening waits for it. If the deck plays by then (its play came between),
// the track it was meant for is not cut: the default deck is chosen again
// as the waiting load runs, and with both decks playing the DJ is told.
TEST_F(LibraryRowsTest, ADefaultDeckLoadWaitingForALoadNeverReplacesTheTrackThatNowPlays) {
  const QString second = dir.filePath("b.mp3");
  {
    QFile f(second);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not empty");
  }
  struct Case {
    const char* name;
    bool playBetween;   // the loading deck's play comes before the second load
    QStringList calls;  // on deck 2, in the end
    QStringList told;
  };
  const QStringList openA = {"OpenStream a.mp3 1", "setCue 3 12.5", "setCueName 3 Drop"};
  const QStringList openB = {"OpenStream b.mp3 1", "setCue 3 12.5", "setCueName 3 Drop"};
  const std::vector<Case> cases = {
      {"the deck still stopped: the second load replaces the first", false, openA + openB, {}},
      {"the deck playing the first: it plays on, and the DJ is told", true,
       openA + QStringList{"play"},
       {"error 8@0 8 \"All decks are playing. Stop one deck to load a new Track!\" 95 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    link(true);
    holds(1);
    deck(1)->playing = true;
    FakeDeck* loading = deck(2);
    loading->prepares = true;
    loading->opens = true;
    loading->shutGate();
    act(UI_load, 0, named(track));
    if (c.playBetween) act(UI_play, 2, set(1));
    // With the play in between, this load finds both decks playing when its turn comes. Had deck 2
    // been fixed when the action arrived, b.mp3 would cut off a.mp3.
    act(UI_load, 0, named(second));
    loading->openGate();
    QStringList calls;
    const QDeadlineTimer patience(30000);
    while (calls.size() < c.calls.size() && !patience.hasExpired())
      inEngine([&] { calls = loading->calls; });
    inEngine([&] { calls = loading->calls; });
    EXPECT_EQ(text(calls), text(c.calls));
    QStringList told;
    inEngine([&] {
      for (const QString& line : emitted())
        if (line.startsWith("error 8@")) told << line;
    });
    EXPECT_EQ(text(told), text(c.told));
    // Deck 1 plays throughout and must not get a single call, whichever way the second load ends.
    EXPECT_EQ(text(deck(1)->calls), "");
  }
}

TEST_F(LibraryRowsTest, LibraryReportsTagsAnalysisAndStops) {
  const QStringList pads = {"padTrackChanged " + track};
  const QString refreshed = "databaseTagChanged a.mp3 128";
  // Both decks' pads hear of each database action, but only a deck holding the file gets the
  // refreshed record. A finished analysis asks the library once even if no deck holds the file,
  // while progress asks it nothing. resetBPM takes the one-letter text "x" to mean the file the
  // deck holds, so a.mp3 is analysed; a full path names the file itself.
  run({
      {"get_media_info reads the tags and answers 41 on channel 0", [&] { link(true); },
       UI_get_media_info, 0, named(track), {}, {}, {"41@0 "}, asked({"tags a.mp3"})},
      {"database with the integer 0 reaches only the pads", [&] { link(true); holds(1); },
       UI_database, 0, named(track, 0), pads, pads, {}, asked({})},
      {"a changed record goes to the decks holding the file",
       [&] { link(true); holds(2); }, UI_database, 0, named(track), pads,
       pads + QStringList{refreshed}, {}, asked({"info a.mp3 0 -1 0"})},
      {"progress is passed on and nothing more", [&] { link(true); holds(1); }, UI_database, 1,
       named(track, report(1, track)), pads, pads, {"68@1 "}, asked({})},
      {"a finished analysis of the deck's file: key, record and auto-cue",
       [&] { link(true, {0.25}, true); holds(1); }, UI_database, 1,
       named(track, report(2, track)), pads + QStringList{refreshed, "setCue 1 0.25", "goToCue 1"},
       pads, {"68@1 ", "25@1 "}, asked({"info a.mp3 0 -1 0"})},
      {"a finished analysis of a file no deck holds", [&] { link(true); }, UI_database, 1,
       named(track, report(2, track)), pads, pads, {"68@1 "}, asked({"info a.mp3 0 -1 0"})},
      {"resetBPM with a one-letter text analyses the deck's file again",
       [&] { link(true); holds(1); }, UI_resetBPM, 1, named("x"), {"clearGridOffset"}, {}, {},
       asked({"info a.mp3 1 1 0"})},
      {"resetBPM with a path", [&] { link(true); }, UI_resetBPM, 2, named(track), {},
       {"clearGridOffset"}, {}, asked({"info a.mp3 1 2 0"})},
      {"stop_analyze_file stops the library's analysis", [&] { link(true); },
       UI_stop_analyze_file, 0, set(0), {}, {}, {}, asked({"stop"})},
  });
}


}  // namespace
}  // namespace dj::audio::dispatch
