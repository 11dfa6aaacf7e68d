// The automix queue: the manager's steps, the library's automix calls from
// the engine's and the browser's side, and both sides at once.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <thread>

#include "audio/records/enginerecords.h"
#include "library/automixmanager.h"
#include "library/librarylinkadapter.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::test::makeTrack;
using dj::test::writeFile;

namespace {

// Exercises the automix queue at three levels: the queue manager alone, the database's automix
// calls on real files, and the link adapter in front of that database. The fixture caches three
// tracks and makes them the working playlist, so startAutomix has a queue to fill and returns its
// first track, after which nextAutomixTrack steps on. The table tests gather the results of the
// steps in a string list and compare the whole list, which checks their order too. Within a test
// the cases share one database, so files and options are put back between them.
constexpr int kPlaylist = 7;

class Automix : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    // Cached tracks of files that exist, in working playlist kPlaylist.
    TrackList tracks;
    for (const char* name : {"a", "b", "c"}) {
      const QString path = homeDir() + "/Music/" + name + ".mp3";
      // The content need not be audio, since the queue looks at whether the file exists. A failed
      // assertion here makes googletest skip the test body.
      ASSERT_TRUE(writeFile(path, "not really audio"));
      const TrackPtr track = makeTrack(path, QString("Title ") + name);
      db()->insertTrack(path, track);
      tracks << track;
    }
    db()->setWorkingPlaylist(kPlaylist, tracks);
    // With automix off, startAutomix gives an empty record, so the tests need this switched on
    // first.
    db()->setAutomixEnabled(true);
  }
  void TearDown() override {
    // The options go back to their defaults before the base fixture takes the library down, while
    // db() can still be used.
    db()->setAutomixEnabled(false);
    db()->setAutomixRepeat(false);
    db()->setAutomixFadeLength(4);
    OpenLibraryTest::TearDown();
  }
  static QString path(const char* name) { return homeDir() + "/Music/" + name + ".mp3"; }
  // The file name of the record's track, "-" for an empty record.
  static QString named(const dj::AUDIOTrackInfo& info) {
    // baseName() cuts at the first dot, so ".../Music/b.mp3" becomes "b".
    return info.media.path.isEmpty() ? "-" : QFileInfo(info.media.path).baseName();
  }
};

TEST(AutoMixManager, Advance) {
  // Row one from "b": the first advance gives "c", the second finds the end and gives "", the
  // third starts over at "a". With repeat the end leads straight to "a". A current track that is
  // not queued counts as standing before the first one, and an empty queue gives "" even with
  // repeat.
  const struct {
    QStringList queue;
    QString current;
    bool repeat;
    QStringList expected;  // the current track after each advance
  } cases[] = {
      {{"a", "b", "c"}, "b", false, {"c", "", "a"}},  // after the end: the first again
      {{"a", "b", "c"}, "b", true, {"c", "a", "b"}},
      {{"a", "b", "c"}, "x", false, {"a", "b"}},  // a track not in the queue
      {{"a"}, "a", true, {"a", "a"}},
      {{}, "a", true, {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue.join(",").toStdString() + " from " + c.current.toStdString());
    // A new manager for each row, so that no position or repeat flag carries over.
    AutoMixManager manager(1);
    manager.rebuild(c.queue);
    manager.setCurrent(c.current);
    manager.setRepeat(c.repeat);
    QStringList seen;
    // The length of the expected list sets how many steps are taken.
    for (qsizetype i = 0; i < c.expected.size(); ++i) seen << manager.advance();
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(Automix, QueueCalls) {
  // One spy serves all the cases, so a case that looks at signals must clear it or count from a
  // size taken beforehand.
  QSignalSpy sent(db(), &YPlaylistDatabase::send_ui_action);
  const struct {
    const char* name;
    std::function<QStringList()> run;
    QStringList expected;
  } cases[] = {
      {"advance without repeat",
       [&] {
         // The start already yields the first track; with three more steps the list has four
         // entries.
         QStringList seen{named(db()->startAutomix(kPlaylist))};
         for (int i = 0; i < 3; ++i) seen << named(db()->nextAutomixTrack());
         return seen;
       },
       {"a", "b", "c", "-"}},
      {"advance with repeat",
       [&] {
         db()->setAutomixRepeat(true);
         QStringList seen{named(db()->startAutomix(kPlaylist))};
         for (int i = 0; i < 3; ++i) seen << named(db()->nextAutomixTrack());
         return seen;
       },
       {"a", "b", "c", "a"}},
      {"a deleted file is left out, then back after playlistChanged",
       [&] {
         QFile::remove(path("b"));
         // Elements in braces are evaluated from left to right, so the size is read after the
         // start and before the next step.
         QStringList seen{named(db()->startAutomix(kPlaylist)),
                          QString::number(db()->automixQueueSize()),
                          named(db()->nextAutomixTrack())};
         db()->playlistChanged(kPlaylist + 1);
         seen << QString::number(db()->automixQueueSize());
         // The size returns to 3 while b.mp3 is still missing from the disk: startAutomix leaves
         // out missing files, this rebuild does not. The call above for another playlist id left
         // the size at 2.
         db()->playlistChanged(kPlaylist);
         seen << QString::number(db()->automixQueueSize());
         return seen;
       },
       {"a", "2", "c", "2", "3"}},
      {"the current track of another playlist changes nothing",
       [&] {
         db()->startAutomix(kPlaylist);
         // With the wrong playlist id the position stays on "a", so "b" follows. With the right id
         // it moves to "c", the last track, and nothing follows.
         QStringList seen{db()->setAutomixCurrentTrack(path("c"), kPlaylist + 1) ? "moved" : "kept",
                          named(db()->nextAutomixTrack())};
         seen << (db()->setAutomixCurrentTrack(path("c"), kPlaylist) ? "moved" : "kept")
              << named(db()->nextAutomixTrack());
         return seen;
       },
       {"kept", "b", "moved", "-"}},
      {"an empty playlist, or no playlist selected, leaves the queue and sends nothing",
       [&] {
         db()->startAutomix(kPlaylist);
         // The start above sends its options, so only signals after this point are counted.
         const qsizetype before = sent.size();
         QStringList seen{named(db()->startAutomix(kPlaylist + 1))};
         db()->setAutomixEnabled(false);
         seen << named(db()->startAutomix(kPlaylist));
         // The queue still holds the three tracks of the first start; neither refused start
         // emptied it.
         seen << QString::number(db()->automixQueueSize()) << QString::number(sent.size() - before);
         return seen;
       },
       {"-", "-", "3", "0"}},
      {"the options carry the last fade length",
       [&] {
         db()->setAutomixFadeLength(9);
         sent.clear();
         db()->startAutomix(kPlaylist);
         // Setting the length sends nothing by itself. Two signals are expected: one from the
         // start with 9, one from sendAutomixConfig with 6.
         db()->setAutomixFadeLength(6);
         db()->sendAutomixConfig();
         QStringList seen;
         // as_const keeps the loop from detaching, and so copying, the spy's shared list.
         for (const QList<QVariant>& signal : std::as_const(sent)) {
           const auto value = signal[2].value<dj::control_value>();
           const auto options = value.payload.value<dj::AutomixOptions>();
           seen << QString("%1 %2 kind %3: %4 %5")
                       .arg(signal[0].value<dj::UIActionEnum>())
                       .arg(signal[1].toInt())
                       .arg(value.kind)
                       .arg(options.first)
                       .arg(options.fadeSeconds);
         }
         return seen;
       },
       {"84 7 kind 1: 0 9", "84 7 kind 1: 0 6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A mismatch does not end the test, so the resets below still run for the next case.
    EXPECT_EQ(c.run(), c.expected);
    // The next case starts from all three files and the defaults.
    for (const char* name : {"a", "b", "c"}) writeFile(path(name), "not really audio");
    db()->setAutomixEnabled(true);
    db()->setAutomixRepeat(false);
    db()->setAutomixFadeLength(4);
  }
}

TEST_F(Automix, ThroughTheEnginesLink) {
  LibraryLinkAdapter link(db());
  QSignalSpy sent(db(), &YPlaylistDatabase::send_ui_action);
  const dj::AUDIOTrackInfo first = link.startAutomix(kPlaylist);
  EXPECT_EQ(first.media.path, path("a"));
  EXPECT_EQ(first.media.title, "Title a");
  // Fatal on a mismatch, because the lines below index the first signal.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0][0].value<dj::UIActionEnum>(), dj::UI_automix_config);
  EXPECT_EQ(sent[0][2].value<dj::control_value>().payload.value<dj::AutomixOptions>(),
            (dj::AutomixOptions{0, 4}));
  EXPECT_EQ(link.automixQueueSize(), 3);
  EXPECT_EQ(link.playlistTrackCount(kPlaylist), 3);
  EXPECT_EQ(link.playlistTrackCount(kPlaylist + 1), 0);
  // The engine's "next track" state moves automix on as well.
  db()->received_audio_property_changed(dj::AUDIOEnum(60), 0, QVariant(0));
  // The property change already moved the queue from "a" to "b", so this step gives "c".
  EXPECT_EQ(link.nextAutomixTrack().media.title, "Title c");
}

// The engine thread advances while the GUI thread rebuilds and repositions
// the queue (in the memory checker's tree, where an unguarded queue fails).
TEST_F(Automix, EngineAndBrowserAtOnce) {
  constexpr int kRounds = 10000;
  db()->setAutomixRepeat(true);
  ASSERT_EQ(named(db()->startAutomix(kPlaylist)), "a");
  // A plain int is enough: the engine thread alone writes it, and it is read after join().
  int empty = 0;
  std::thread engine([&] {
    for (int i = 0; i < kRounds; ++i)
      if (db()->nextAutomixTrack().media.path.isEmpty()) ++empty;
  });
  // Nothing in this loop may return early, since destroying a std::thread that has not been joined
  // ends the program.
  for (int i = 0; i < kRounds; ++i) {
    db()->playlistChanged(kPlaylist);
    // Even rounds put the position on "c", the last track, so the engine's next step has to wrap
    // around.
    db()->setAutomixCurrentTrack(path(i % 2 ? "b" : "c"), kPlaylist);
  }
  engine.join();
  EXPECT_EQ(empty, 0);  // with repeat there is always a next track
  EXPECT_EQ(db()->automixQueueSize(), 3);
}

}  // namespace
