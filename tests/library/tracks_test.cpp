// Track rows: saving, renaming and removing tracks, loading the library,
// and the beat grids and cue points that go with the tracks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QDeadlineTimer>
#include <QThread>
#include <cmath>
#include <functional>

#include "app/tracescope.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::execOn;
using dj::test::libraryPath;
using dj::test::makeTrack;
using dj::test::rowsOf;

namespace {

class TrackRows : public dj::test::OpenLibraryTest {
 protected:
  QStringList rows(const QString& query) { return rowsOf(m_path, query); }
  // Unloads and opens the file again, as the next start of the program.
  void restart() {
    db()->unloadDatabase(nullptr, nullptr);
    ASSERT_TRUE(db()->changeDatabase(m_path));
    db()->loadAllTracks(nullptr, nullptr);
  }
  static dj::AudioCue cue(int index, double seconds, const QString& name) {
    dj::AudioCue c;
    c.index = index;
    c.time = seconds;
    c.name = name;
    return c;
  }
  QStringList cueRows(const QString& path) {
    return rows("SELECT cuenumber, cuename, cuepos FROM trackCues WHERE trackId='" + path +
                "' ORDER BY cuenumber");
  }

};

TEST_F(TrackRows, EveryFieldSurvivesSaveAndLoad) {
  TrackPtr track = makeTrack("/music/a b/It's \"1\".mp3");
  for (int column = 1; column < TrackColumnCount; ++column)
    if (column != ColumnMatch && column != ColumnAbsolutePath)
      track->setText(TrackColumn(column), QString("text %1 ';--").arg(column));
  // Numeric columns hold numbers.
  track->setText(ColumnBpm, "126.5");
  track->setText(ColumnLength, "245.25");
  track->setText(ColumnBitrate, "320");
  track->setText(ColumnKey, "7");
  track->setText(ColumnRating, "4");
  track->setText(ColumnPlayCount, "12");
  track->setText(ColumnFileDate, "Sat Mar 2 10:11:12 2024");
  track->setText(ColumnFirstSeen, "Sun Mar 3 10:11:12 2024");
  track->max_val_gain = -3.25f;
  track->tags_read = true;
  track->timeSignature = 3;
  track->bpmOffset = 0.125;
  track->setBeats({0.123456789, 0.6, 1.1});
  track->setCue(cue(1, 12.345678901234, "intro"));
  track->setCue(cue(4, 98.7654321, "drop, 'quoted'"));

  ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_TRUE(track->isInDatabase());
  restart();

  const TrackPtr loaded = db()->getTrack(track->absolutePath());
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded.data(), track.data());
  for (int column = 1; column < TrackColumnCount; ++column) {
    if (column == ColumnMatch) {
      EXPECT_EQ(loaded->text(TrackColumn(column)), "");
      continue;
    }
    EXPECT_EQ(loaded->text(TrackColumn(column)), track->text(TrackColumn(column))) << column;
  }
  EXPECT_EQ(loaded->text(TrackColumn(ColumnId)), "");
  EXPECT_FLOAT_EQ(loaded->max_val_gain, -3.25f);
  EXPECT_TRUE(loaded->tags_read);
  EXPECT_TRUE(loaded->loaded);
  EXPECT_TRUE(loaded->isInDatabase());
  EXPECT_EQ(loaded->timeSignature, 3);
  EXPECT_EQ(loaded->bpmOffset, 0.125);
  double first = 0;
  ASSERT_TRUE(loaded->firstBeat(&first));
  EXPECT_EQ(first, 0.123456789);
  const QVector<double> beats = loaded->beats();
  ASSERT_GT(beats.size(), 100);
  EXPECT_EQ(beats[0], 0.123456789);
  EXPECT_DOUBLE_EQ(beats[1], 0.123456789 + 60.0 / 126.5);
  EXPECT_LT(beats.last(), 245.25);
  ASSERT_EQ(loaded->cues().keys(), (QList<int>{1, 4}));
  EXPECT_EQ(loaded->cues()[1].time, 12.345678901234);
  EXPECT_EQ(loaded->cues()[1].name, "intro");
  EXPECT_EQ(loaded->cues()[1].index, 1);
  EXPECT_EQ(loaded->cues()[1].key, "");
  EXPECT_EQ(loaded->cues()[4].time, 98.7654321);
  EXPECT_EQ(loaded->cues()[4].name, "drop, 'quoted'");
  EXPECT_EQ(loaded->fileDateTime,
            QDateTime(QDate(2024, 3, 2), QTime(10, 11, 12)).toMSecsSinceEpoch());
  EXPECT_TRUE(loaded->analysed);
  EXPECT_EQ(db()->getTrackCues(track->absolutePath()).size(), 2);
}

TEST_F(TrackRows, AFirstSaveInsertsLaterSavesUpdateEveryColumn) {
  TrackPtr track = makeTrack("/music/a.mp3");
  ASSERT_FALSE(db()->isTrackStored(track));
  ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_TRUE(db()->isTrackStored(track));
  EXPECT_EQ(rows("SELECT count(*), max(id) FROM tracks"), QStringList{"1|1"});

  // Values learnt after the first save reach the file too.
  track->max_val_gain = 2.5f;
  track->setText(ColumnCoverimage, "/covers/a.jpg");
  track->setText(ColumnBitrate, "256");
  track->setText(ColumnDrive, "/m");
  track->setText(ColumnFilePath, "/moved");
  track->setText(ColumnFileSize, "1234");
  track->setText(ColumnTitle, "Renamed title");
  track->setText(ColumnPlayCount, "3");
  ASSERT_TRUE(db()->saveTrack(track));

  EXPECT_EQ(rows("SELECT id, title, max_val_gain, coverimage, bitrate, drive, filepath, filesize, "
                 "playcount FROM tracks"),
            QStringList{"1|Renamed title|2.5|/covers/a.jpg|256|/m|/moved|1234|3"});
}

TEST_F(TrackRows, ARenameMovesEveryRowAndClearsTheDestinationFirst) {
  TrackPtr track = makeTrack("/music/old.mp3");
  track->setBeats({0.5, 1.0});
  track->setCue(cue(1, 5.0, "one"));
  ASSERT_TRUE(db()->saveTrack(track));
  // Rows left under the destination by an earlier track of that name.
  TrackPtr other = makeTrack("/music/new.mp3", "Other");
  other->setBeats({0.25});
  other->setCue(cue(7, 9.0, "seven"));
  ASSERT_TRUE(db()->saveTrack(other));

  track->newPath = "/music/new.mp3";
  ASSERT_TRUE(db()->saveTrack(track));

  EXPECT_EQ(track->absolutePath(), "/music/new.mp3");
  EXPECT_EQ(track->newPath, "");
  EXPECT_EQ(rows("SELECT absolutepath, title FROM tracks"), QStringList{"/music/new.mp3|Title"});
  EXPECT_EQ(rows("SELECT trackId, beatpos FROM trackBeats"), QStringList{"/music/new.mp3|0.5"});
  EXPECT_EQ(rows("SELECT trackId, cuenumber FROM trackCues"), QStringList{"/music/new.mp3|1"});
  // The next save finds the row under its new path.
  track->setText(ColumnTitle, "After");
  ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_EQ(rows("SELECT absolutepath, title FROM tracks"), QStringList{"/music/new.mp3|After"});
}

// Another program that finished the move for one a crash left moved the
// rows before this save: they are the record's own, and stay.
TEST_F(TrackRows, ARenameWhoseRowsAnotherProgramMovedKeepsThem) {
  TrackPtr track = makeTrack("/music/old.mp3");
  track->setBeats({0.5, 1.0});
  track->setCue(cue(1, 5.0, "one"));
  ASSERT_TRUE(db()->saveTrack(track));
  ASSERT_TRUE(execOn(m_path, {"UPDATE tracks SET absolutepath='/music/new.mp3'",
                              "UPDATE trackCues SET trackId='/music/new.mp3'",
                              "UPDATE trackBeats SET trackId='/music/new.mp3'"}));

  track->newPath = "/music/new.mp3";
  track->setCue(cue(2, 7.0, "two"));
  ASSERT_TRUE(db()->saveTrack(track));

  EXPECT_EQ(track->absolutePath(), "/music/new.mp3");
  EXPECT_EQ(rows("SELECT absolutepath, title FROM tracks"), QStringList{"/music/new.mp3|Title"});
  EXPECT_EQ(rows("SELECT trackId, beatpos FROM trackBeats"), QStringList{"/music/new.mp3|0.5"});
  EXPECT_EQ(cueRows("/music/new.mp3"), (QStringList{"1|one|5", "2|two|7"}));
  EXPECT_EQ(rows("SELECT count(*) FROM trackCues WHERE trackId='/music/old.mp3'"),
            QStringList{"0"});
}

TEST_F(TrackRows, ARemovedTrackLosesItsRowsAndIsNeverWrittenAgain) {
  TrackPtr stored = makeTrack("/music/stored.mp3");
  stored->setBeats({0.5});
  stored->setCue(cue(2, 3.0, "x"));
  ASSERT_TRUE(db()->saveTrack(stored));
  TrackPtr keep = makeTrack("/music/keep.mp3");
  keep->setBeats({0.5});
  keep->setCue(cue(2, 3.0, "x"));
  ASSERT_TRUE(db()->saveTrack(keep));
  TrackPtr never = makeTrack("/music/never.mp3");

  stored->removed = true;
  never->removed = true;
  EXPECT_TRUE(db()->saveTrack(stored));
  EXPECT_TRUE(db()->saveTrack(stored));
  EXPECT_TRUE(db()->saveTrack(never));

  EXPECT_EQ(rows("SELECT absolutepath FROM tracks"), QStringList{"/music/keep.mp3"});
  EXPECT_EQ(rows("SELECT trackId FROM trackBeats"), QStringList{"/music/keep.mp3"});
  EXPECT_EQ(rows("SELECT trackId FROM trackCues"), QStringList{"/music/keep.mp3"});
  EXPECT_FALSE(never->isInDatabase());
}

TEST_F(TrackRows, ATrackWithoutAPathWritesNothing) {
  TrackPtr track(new Track(false));
  track->setBeats({1.0});
  track->setCue(cue(1, 1.0, "a"));
  EXPECT_FALSE(db()->saveTrack(track));
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM tracks) + (SELECT count(*) FROM trackBeats) + "
                 "(SELECT count(*) FROM trackCues)"),
            QStringList{"0"});
}

TEST_F(TrackRows, TheBeatRowKeepsTheFirstBeatAndFollowsLaterAnalyses) {
  TrackPtr track = makeTrack("/music/a.mp3");
  ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_EQ(rows("SELECT count(*) FROM trackBeats"), QStringList{"0"});

  track->setBeats({0.75, 1.25});
  track->timeSignature = 4;
  track->bpmOffset = 0.5;
  ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_EQ(rows("SELECT trackId, beatpos, timesignature, bpmoffset FROM trackBeats"),
            QStringList{"/music/a.mp3|0.75|4|0.5"});

  track->setBeats({0.25});
  track->timeSignature = 3;
  track->bpmOffset = -0.5;
  ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_EQ(rows("SELECT trackId, beatpos, timesignature, bpmoffset FROM trackBeats"),
            QStringList{"/music/a.mp3|0.25|3|-0.5"});

  // An empty beat list leaves the stored row alone.
  track->setBeats({});
  ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_EQ(rows("SELECT beatpos FROM trackBeats"), QStringList{"0.25"});
}

TEST_F(TrackRows, CuesFollowTheTrackOnEverySave) {
  TrackPtr track = makeTrack("/music/a.mp3");
  for (int index : {1, 2, 3, 4}) track->setCue(cue(index, index * 10.0, "c"));
  ASSERT_TRUE(db()->saveTrack(track));
  ASSERT_EQ(cueRows("/music/a.mp3").size(), 4);

  track->setCue(cue(2, 20.0, "renamed"));
  track->removeCue(3);
  ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_EQ(cueRows("/music/a.mp3"), (QStringList{"1|c|10", "2|renamed|20", "4|c|40"}));

  track->removeCue(4);
  track->setCue(cue(0, 0.5, "zero"));
  track->setCue(cue(1, 11.5, "c"));
  ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_EQ(cueRows("/music/a.mp3"), (QStringList{"0|zero|0.5", "1|c|11.5", "2|renamed|20"}));

  track->setCues({});
  ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_TRUE(cueRows("/music/a.mp3").isEmpty());
}

TEST_F(TrackRows, LoadedGridsAreRebuiltFromTheFirstBeat) {
  struct Case {
    const char* bpm;
    const char* length;
    double beatpos;
    QVector<double> beats;
  };
  const Case cases[] = {
      {"120", "2.0", 0.5, {0.5, 1.0, 1.5}},
      {"0", "2.0", 0.5, {0.5}},
      {"", "2.0", 0.5, {0.5}},
      {"120", "0.4", 0.5, {0.0}},  // nothing from the row, then a grid from 0
      {"", "0.4", 0.5, {}},
      {"120", "2.0", 2.0, {0.0, 0.5, 1.0, 1.5}},  // first beat at the end: grid from 0
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString path = QString("/music/%1.mp3").arg(n++);
    ASSERT_TRUE(execOn(m_path, {QString("INSERT INTO tracks (absolutepath, bpm, length) VALUES "
                                        "('%1', '%2', '%3')")
                                    .arg(path, c.bpm, c.length),
                                QString("INSERT INTO trackBeats (trackId, beatpos, timesignature, "
                                        "bpmoffset) VALUES ('%1', %2, 4, 0)")
                                    .arg(path)
                                    .arg(c.beatpos)}));
  }
  db()->loadAllTracks(nullptr, nullptr);
  n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const TrackPtr track = db()->getTrack(QString("/music/%1.mp3").arg(n++));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->beats(), c.beats);
    EXPECT_EQ(track->timeSignature, 4);
  }
}

// The load matches beat and cue rows to their tracks in whatever order the
// rows come: in the tracks' order, shuffled, with gaps, and for a path two
// track rows share (a file without the unique index), on the record the
// cache keeps.
TEST_F(TrackRows, BeatsAndCuesReachTheirTracksWhateverTheRowsOrder) {
  QStringList statements{"DROP INDEX tracksIndex"};
  const QStringList names{"a", "b", "c", "d", "e", "f", "twice", "g"};
  for (const QString& name : names)
    statements << QString("INSERT INTO tracks (absolutepath, title, bpm, length) VALUES "
                          "('/m/%1.mp3', '%1', '120', '300')")
                      .arg(name);
  // The later row of the shared path is the one the cache keeps.
  statements << "INSERT INTO tracks (absolutepath, title, bpm, length) VALUES ('/m/twice.mp3', "
                "'twice again', '120', '300')";
  // Beat rows: in order with gaps (b, e), then out of order.
  const struct {
    const char* name;
    double first;
  } beats[] = {{"a", 0.1}, {"c", 0.3}, {"d", 0.4}, {"g", 0.8}, {"twice", 0.7}, {"f", 0.6}};
  for (const auto& beat : beats)
    statements << QString("INSERT INTO trackBeats (trackId, beatpos, timesignature, bpmoffset) "
                          "VALUES ('/m/%1.mp3', %2, 3, 0)")
                      .arg(beat.name)
                      .arg(beat.first);
  // Cue rows: a track's rows together, tracks skipped, one track's rows
  // apart, and the shared path.
  const struct {
    const char* name;
    int number;
  } cues[] = {{"a", 1}, {"a", 2}, {"c", 1}, {"twice", 4}, {"f", 1}, {"b", 2}, {"a", 3}, {"g", 1}};
  for (const auto& c : cues)
    statements << QString("INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos) VALUES "
                          "('/m/%1.mp3', '%1%2', %2, %2.5)")
                      .arg(c.name)
                      .arg(c.number);
  ASSERT_TRUE(execOn(m_path, statements));

  db()->loadAllTracks(nullptr, nullptr);

  EXPECT_EQ(db()->allTracks().size(), names.size());
  EXPECT_EQ(db()->getTrack("/m/twice.mp3")->title(), "twice again");
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const TrackPtr track = db()->getTrack("/m/" + name + ".mp3");
    ASSERT_TRUE(track);
    double first = -1;
    for (const auto& beat : beats)
      if (name == beat.name) first = beat.first;
    if (first >= 0) {
      EXPECT_EQ(track->timeSignature, 3);
      ASSERT_FALSE(track->beats().isEmpty());
      EXPECT_DOUBLE_EQ(track->beats().first(), first);
    } else {
      EXPECT_EQ(track->timeSignature, -1);
    }
    QStringList expected;
    for (const auto& c : cues)
      if (name == c.name) expected << QString("%1 %1%2 %2.5").arg(c.name).arg(c.number);
    expected.sort();
    QStringList loaded;
    for (const dj::AudioCue& cue : track->cues())
      loaded << QString("%1 %2 %3").arg(name, cue.name).arg(cue.time);
    loaded.sort();
    EXPECT_EQ(loaded, expected);
  }
}

TEST_F(TrackRows, LoadingReportsEveryPercentOnceAndMarksSamples) {
  QStringList statements{"INSERT INTO samples (sampleId) VALUES ('/music/7.wav')",
                         "INSERT INTO recordings (recordId) VALUES ('/music/9.wav')"};
  for (int i = 0; i < 200; ++i)
    statements << QString("INSERT INTO tracks (absolutepath, title) VALUES ('/music/%1.wav', NULL)")
                      .arg(i);
  ASSERT_TRUE(execOn(m_path, statements));
  QList<int> reported;
  db()->loadAllTracks(
      [](int percent, void* list) {
        static_cast<QList<int>*>(list)->append(percent);
        return true;
      },
      &reported);

  QList<int> expected;
  for (int p = 1; p <= 99; ++p) expected << p;
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(db()->allTracks().size(), 200);
  EXPECT_TRUE(db()->getTrack("/music/7.wav")->isSample);
  EXPECT_FALSE(db()->getTrack("/music/8.wav")->isSample);
  EXPECT_FALSE(db()->getTrack("/music/9.wav")->isRecording);
  EXPECT_EQ(db()->getTrack("/music/8.wav")->title(), "");
  EXPECT_EQ(db()->recordingPaths(), QStringList{"/music/9.wav"});
}

TEST_F(TrackRows, AnEmptyLibraryStillReadsItsSamplesAndRecordings) {
  ASSERT_TRUE(execOn(m_path, {"INSERT INTO samples (sampleId) VALUES ('/s.wav')",
                              "INSERT INTO recordings (recordId) VALUES ('/r.wav')"}));
  QList<int> reported;
  db()->loadAllTracks(
      [](int percent, void* list) {
        static_cast<QList<int>*>(list)->append(percent);
        return true;
      },
      &reported);
  EXPECT_TRUE(reported.isEmpty());
  EXPECT_TRUE(db()->allTracks().isEmpty());
  EXPECT_EQ(db()->recordingPaths(), QStringList{"/r.wav"});
  EXPECT_TRUE(db()->addSamplePath("/s.wav"));  // listed already: listed again
}

// The start-up's load: read on a worker, handed to the cache on the
// library's thread. What the synchronous load gives arrives the same way,
// and a record cached meanwhile (a folder listed while the load ran) stays,
// but for one made for a stored track and never stored itself, which knows
// none of the track's values: the stored record replaces it.
TEST_F(TrackRows, ABackgroundLoadHandsOverTheTracksAndKeepsRecordsCachedMeanwhile) {
  QStringList statements{"INSERT INTO samples (sampleId) VALUES ('/music/7.wav')",
                         "INSERT INTO recordings (recordId) VALUES ('/music/9.wav')"};
  for (int i = 0; i < 300; ++i)
    statements << QString("INSERT INTO tracks (absolutepath, title, genre) VALUES "
                          "('/music/%1.wav', 'title %1', 'Genre %2')")
                      .arg(i)
                      .arg(i % 3);
  ASSERT_TRUE(execOn(m_path, statements));
  QSignalSpy loaded(db(), &YPlaylistDatabase::tracksLoaded);
  db()->loadAllTracksInBackground();
  EXPECT_TRUE(db()->isLoadingTracks());
  db()->loadAllTracksInBackground();  // one load at a time
  const TrackPtr listed = makeTrack("/music/5.wav", "as listed");
  const TrackPtr saved = makeTrack("/music/6.wav", "as saved");
  saved->setInDatabase(true);
  const TrackPtr added = makeTrack("/new/one.wav", "new");
  db()->insertTrack("/music/5.wav", listed);
  db()->insertTrack("/music/6.wav", saved);
  db()->insertTrack("/new/one.wav", added);
  db()->addRecordingPath("/new/rec.wav");

  ASSERT_TRUE(loaded.wait(30000));
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_FALSE(db()->isLoadingTracks());
  EXPECT_EQ(db()->allTracks().size(), 301);
  EXPECT_EQ(db()->getTrack("/music/5.wav")->title(), "title 5");
  EXPECT_EQ(db()->getTrack("/music/6.wav"), saved);
  EXPECT_EQ(db()->getTrack("/new/one.wav"), added);
  EXPECT_EQ(db()->getTrack("/music/12.wav")->title(), "title 12");
  EXPECT_TRUE(db()->getTrack("/music/7.wav")->isSample);
  EXPECT_FALSE(db()->getTrack("/music/8.wav")->isSample);
  EXPECT_TRUE(db()->recordingPaths().contains("/music/9.wav"));
  EXPECT_TRUE(db()->recordingPaths().contains("/new/rec.wav"));
  for (const char* genre : {"Genre 0", "Genre 1", "Genre 2"})
    EXPECT_TRUE(db()->genreColor(genre).isValid()) << genre;

  // Waiting for a load that is over changes nothing and tells nobody.
  db()->finishLoadingTracks();
  EXPECT_EQ(loaded.count(), 1);
}

// A close during the start: the load under way is waited for, its tracks
// are handed over at once, and the unload that follows stores them.
TEST_F(TrackRows, FinishingALoadUnderWayHandsItOverAtOnce) {
  QStringList statements;
  for (int i = 0; i < 2000; ++i)
    statements << QString("INSERT INTO tracks (absolutepath) VALUES ('/music/%1.wav')").arg(i);
  ASSERT_TRUE(execOn(m_path, statements));
  QSignalSpy loaded(db(), &YPlaylistDatabase::tracksLoaded);
  db()->loadAllTracksInBackground();
  db()->finishLoadingTracks();
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_FALSE(db()->isLoadingTracks());
  EXPECT_EQ(db()->allTracks().size(), 2000);
  // The handover queued by the worker finds nothing left to do.
  QCoreApplication::processEvents();
  EXPECT_EQ(loaded.count(), 1);

  // An unload while a load still reads waits for it and drops what it read.
  db()->loadAllTracksInBackground();
  db()->unloadDatabase(nullptr, nullptr);
  ASSERT_TRUE(db()->changeDatabase(m_path));  // for the fixture's own unload
  QCoreApplication::processEvents();
  EXPECT_FALSE(db()->isLoadingTracks());
}

// The program's start reads the tracks ahead, before the library opens
// its file; the library's background load then takes what was read.
class TracksReadAhead : public TrackRows {
 protected:
  void SetUp() override {
    TrackRows::SetUp();
    TraceScope::setSink([this](const QString& line) {
      QMutexLocker lock(&m_linesMutex);
      m_lines << line;
      if (line.contains(QLatin1String("END__: library: tracks read ahead"))) m_aheadDone.release();
    });
  }
  void TearDown() override {
    TraceScope::setSink({});
    TrackRows::TearDown();
  }
  // Which reads began: "ahead" for a read ahead, "own" for the load's own.
  QStringList reads() {
    QMutexLocker lock(&m_linesMutex);
    QStringList which;
    for (const QString& line : std::as_const(m_lines))
      if (line == TraceScope::beginLine("library: tracks read ahead"))
        which << "ahead";
      else if (line == TraceScope::beginLine("library: tracks read"))
        which << "own";
    m_lines.clear();
    return which;
  }
  // The library opens path, as the start does, and loads in the background.
  void openAndLoad(const QString& path) {
    db()->unloadDatabase(nullptr, nullptr);
    ASSERT_TRUE(db()->changeDatabase(path));
    QSignalSpy loaded(db(), &YPlaylistDatabase::tracksLoaded);
    db()->loadAllTracksInBackground();
    ASSERT_TRUE(loaded.wait(30000));
  }
  void fill(const QString& path, int count) {
    QStringList statements;
    for (int i = 0; i < count; ++i)
      statements << QString("INSERT INTO tracks (absolutepath, title) VALUES "
                            "('/music/%1.wav', 'title %1')")
                        .arg(i)
                    << QString("INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos) VALUES "
                               "('/music/%1.wav', 'cue', 2, %1.5)")
                           .arg(i);
    ASSERT_TRUE(execOn(path, statements));
  }
  QMutex m_linesMutex;
  QStringList m_lines;
  QSemaphore m_aheadDone;
};

TEST_F(TracksReadAhead, WhatWasReadAheadReachesTheLibraryOnce) {
  fill(m_path, 500);
  db()->unloadDatabase(nullptr, nullptr);
  YPlaylistDatabase::readTracksAhead(m_path);
  openAndLoad(m_path);
  EXPECT_EQ(reads(), QStringList{"ahead"});
  ASSERT_EQ(db()->allTracks().size(), 500);
  const TrackPtr track = db()->getTrack("/music/321.wav");
  ASSERT_TRUE(track);
  EXPECT_EQ(track->title(), "title 321");
  EXPECT_DOUBLE_EQ(track->cues().value(2).time, 321.5);

  // Handed over once: the next load reads the file itself.
  openAndLoad(m_path);
  EXPECT_EQ(reads(), QStringList{"own"});
  EXPECT_EQ(db()->allTracks().size(), 500);
}

// A large library is read ahead by two readers, each with half of the
// rows' ids: the library gets the very records its own read gives, in one
// piece across the halves (a gap in the ids, a genre first met in the
// later half, beats and cues on both sides).
TEST_F(TracksReadAhead, ALargeLibraryReadInTwoHalvesGivesWhatOneReadGives) {
  const QString numbers =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) ";
  ASSERT_TRUE(execOn(
      m_path,
      {numbers + "INSERT INTO tracks (absolutepath, title, genre, artist, bpm, length) SELECT '/music/' "
                 "|| i || '.wav', 'title ' || i, CASE WHEN i > 25000 THEN 'late genre' ELSE "
                 "'genre ' || (i % 5) END, 'artist ' || (i % 11), 120 + i % 9, '30' FROM n",
       "DELETE FROM tracks WHERE id BETWEEN 14000 AND 16000",
       numbers + "INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos) SELECT '/music/' || "
                 "i || '.wav', 'cue ' || (i % 4), 1 + i % 3, i + 0.5 FROM n WHERE i % 3 = 0",
       numbers + "INSERT INTO trackBeats (trackId, beatpos, timesignature, bpmoffset) SELECT "
                 "'/music/' || i || '.wav', i % 7 + 0.25, 3, 0 FROM n WHERE i % 5 = 0"}));
  // Every text of every record, its cues and its grid, by path.
  const auto records = [this] {
    QMap<QString, QStringList> all;
    for (const TrackPtr& track : db()->allTracks()) {
      QStringList values;
      for (int column = 0; column < TrackColumnCount; ++column)
        values << track->text(TrackColumn(column));
      const QMap<int, dj::AudioCue> cues = track->cues();
      for (auto cue = cues.cbegin(); cue != cues.cend(); ++cue)
        values << QString("cue %1 %2 %3").arg(cue.key()).arg(cue->name).arg(cue->time);
      const QVector<double> beats = track->beats();
      values << QString("grid %1 %2 %3")
                    .arg(beats.value(0))
                    .arg(beats.size())
                    .arg(track->timeSignature);
      all.insert(track->text(ColumnAbsolutePath), values);
    }
    return all;
  };
  db()->unloadDatabase(nullptr, nullptr);
  YPlaylistDatabase::readTracksAhead(m_path);
  openAndLoad(m_path);
  {
    QMutexLocker lock(&m_linesMutex);
    EXPECT_TRUE(m_lines.contains(TraceScope::beginLine("library: tracks read, later half")));
  }
  EXPECT_EQ(reads(), QStringList{"ahead"});
  const QMap<QString, QStringList> ahead = records();
  const QStringList aheadGenres = db()->genreColors().keys();
  EXPECT_EQ(ahead.size(), 30000 - 2001);
  EXPECT_TRUE(aheadGenres.contains("late genre"));

  openAndLoad(m_path);
  EXPECT_EQ(reads(), QStringList{"own"});
  EXPECT_EQ(db()->genreColors().keys(), aheadGenres);
  const QMap<QString, QStringList> own = records();
  ASSERT_EQ(own.size(), ahead.size());
  int differing = 0;
  for (auto it = own.cbegin(); it != own.cend(); ++it)
    if (ahead.value(it.key()) != it.value() && ++differing <= 3)
      ADD_FAILURE() << it.key().toStdString() << ": "
                    << ahead.value(it.key()).join('|').toStdString() << " read ahead, "
                    << it.value().join('|').toStdString() << " read by the library";
  EXPECT_EQ(differing, 0);
}

// Whenever what was read ahead may differ from the file the library opened,
// it is dropped and the load reads that file itself: the same tracks as
// without a read ahead, never a stale or partial list.
TEST_F(TracksReadAhead, AReadAheadThatMayDifferIsDroppedAndTheFileReadAgain) {
  const QString other = libraryPath("other.db", true);
  const QString broken = libraryPath("broken.db", true);
  const QString rollback = libraryPath("rollback.db");
  for (const QString& file : {other, broken}) {
    db()->unloadDatabase(nullptr, nullptr);
    ASSERT_TRUE(db()->changeDatabase(file));
  }
  fill(m_path, 50);
  fill(other, 70);
  // A column the read asks for is missing, so the read fails; opening the
  // file changes nothing in it.
  ASSERT_TRUE(execOn(broken, {"ALTER TABLE tracks RENAME COLUMN title TO heading"}));
  struct Case {
    const char* name;
    QString readAhead;
    QString opened;
    std::function<void()> between;  // once the read ahead is over
    QStringList reads;
    int tracks;
  };
  const Case cases[] = {
      {"a track written after the read", m_path, m_path,
       [&] {
         ASSERT_TRUE(execOn(m_path, {"INSERT INTO tracks (absolutepath) VALUES ('/new.wav')"}));
       },
       {"ahead", "own"}, 51},
      {"another file read", other, m_path, nullptr, {"ahead", "own"}, 51},
      // The load's own read fails too, and says so as it always did.
      {"a read that failed", broken, broken, nullptr, {"ahead", "own"}, 0},
      {"a file not yet in write-ahead logging", rollback, rollback, nullptr, {"own"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db()->unloadDatabase(nullptr, nullptr);
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(rollback + suffix);
    ASSERT_TRUE(execOn(rollback, {"CREATE TABLE x (y)"}));
    m_aheadDone.acquire(m_aheadDone.available());
    reads();
    YPlaylistDatabase::readTracksAhead(c.readAhead);
    if (c.between) {
      ASSERT_TRUE(m_aheadDone.tryAcquire(1, 30000));
      c.between();
    }
    openAndLoad(c.opened);
    EXPECT_EQ(reads(), c.reads);
    EXPECT_EQ(db()->allTracks().size(), c.tracks);
  }
  db()->unloadDatabase(nullptr, nullptr);
  ASSERT_TRUE(db()->changeDatabase(m_path));
}

// A first start saves the pads' sounds while the tracks are still read
// ahead: the saves wait until the tracks are in, so the read ahead stays
// good (no second read of the whole library), and are written then.
TEST_F(TracksReadAhead, SavesQueuedWhileTheTracksAreReadWaitForThem) {
  ASSERT_TRUE(execOn(m_path, {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 30000) INSERT INTO tracks (absolutepath, title) SELECT "
                              "'/music/' || i || '.wav', 'title ' || i FROM n"}));
  db()->unloadDatabase(nullptr, nullptr);
  reads();
  YPlaylistDatabase::readTracksAhead(m_path);
  ASSERT_TRUE(db()->changeDatabase(m_path));
  QSignalSpy loaded(db(), &YPlaylistDatabase::tracksLoaded);
  db()->loadAllTracksInBackground();
  const TrackPtr pad = makeTrack("/pads/kick.wav", "kick");
  pad->setIsSample(true);
  db()->saveTracks({pad});
  ASSERT_TRUE(loaded.wait(30000));
  EXPECT_EQ(reads(), QStringList{"ahead"});
  EXPECT_EQ(db()->allTracks().size(), 30000);

  QDeadlineTimer deadline(30000);
  while (!pad->isInDatabase() && !deadline.hasExpired()) QThread::msleep(1);
  EXPECT_EQ(rows("SELECT title FROM tracks WHERE absolutepath = '/pads/kick.wav'"),
            QStringList{"kick"});
  EXPECT_EQ(rows("SELECT sampleId FROM samples"), QStringList{"/pads/kick.wav"});
}

// A close during the start's load: the saves held for the load are
// written all the same.
TEST_F(TrackRows, AnUnloadDuringTheLoadWritesTheHeldSaves) {
  ASSERT_TRUE(execOn(m_path, {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 30000) INSERT INTO tracks (absolutepath) SELECT "
                              "'/music/' || i || '.wav' FROM n"}));
  db()->loadAllTracksInBackground();
  db()->saveTracks({makeTrack("/pads/kick.wav", "kick")});
  db()->unloadDatabase(nullptr, nullptr);
  EXPECT_EQ(rows("SELECT title FROM tracks WHERE absolutepath = '/pads/kick.wav'"),
            QStringList{"kick"});
  ASSERT_TRUE(db()->changeDatabase(m_path));  // for the fixture's own unload
}

TEST_F(TrackRows, TrackIdByTitleBindsTheTitle) {
  TrackPtr a = makeTrack("/music/a.mp3", "Don't \"stop\"");
  TrackPtr b = makeTrack("/music/b.mp3", "x' OR '1'='1");
  ASSERT_TRUE(db()->saveTrack(a));
  EXPECT_EQ(db()->trackIdByTitle(a), 1);
  EXPECT_EQ(db()->trackIdByTitle(b), -1);
}

TEST_F(TrackRows, ASaveFromAnotherThreadUsesItsOwnConnection) {
  TrackPtr track = makeTrack("/music/thread.mp3");
  track->setCue(cue(1, 1.5, "a"));
  bool saved = false;
  QThread* worker = QThread::create([&] { saved = db()->saveTrack(track); });
  worker->start();
  ASSERT_TRUE(worker->wait(10000));
  delete worker;
  EXPECT_TRUE(saved);
  EXPECT_EQ(rows("SELECT absolutepath FROM tracks"), QStringList{"/music/thread.mp3"});
  EXPECT_EQ(cueRows("/music/thread.mp3"), QStringList{"1|a|1.5"});
}

// Keeps a system thread in its exit, after Qt has finished the QThread,
// until the test lets it go.
QSemaphore g_exitGate;
struct HeldAtExit {
  ~HeldAtExit() { g_exitGate.tryAcquire(1, 10000); }
};

TEST_F(TrackRows, AWorkerConnectionIsGoneWhenTheThreadsWaitReturns) {
  // Once wait() returns, the owner may delete the library and the process
  // may end, while the system thread still runs its exit: by then the
  // thread's connection must be closed and removed.
  const QStringList before = QSqlDatabase::connectionNames();
  bool saved = false;
  QThread* worker = QThread::create([&] {
    saved = db()->saveTrack(makeTrack("/music/exit.mp3"));
    // Made after the connection, so it ends before anything made earlier.
    thread_local HeldAtExit held;
    (void)held;
  });
  worker->start();
  const bool ended = worker->wait(10000);
  QStringList left = QSqlDatabase::connectionNames();
  g_exitGate.release();
  ASSERT_TRUE(ended);
  delete worker;
  EXPECT_TRUE(saved);
  for (const QString& name : before) left.removeAll(name);
  EXPECT_EQ(left, QStringList());
}

TEST_F(TrackRows, AFailedSaveChangesNeitherTheFileNorTheRecord) {
  TrackPtr track = makeTrack("/music/old.mp3");
  track->setBeats({0.5});
  track->setCue(cue(1, 5.0, "one"));
  ASSERT_TRUE(db()->saveTrack(track));
  ASSERT_TRUE(execOn(m_path, {"CREATE TRIGGER refuse BEFORE UPDATE ON tracks BEGIN SELECT "
                              "RAISE(ABORT, 'refused'); END"}));

  track->newPath = "/music/new.mp3";
  track->setCue(cue(1, 5.0, "changed"));
  EXPECT_FALSE(db()->saveTrack(track));

  EXPECT_EQ(track->absolutePath(), "/music/old.mp3");
  EXPECT_EQ(track->newPath, "/music/new.mp3");
  EXPECT_EQ(rows("SELECT trackId, cuename FROM trackCues"), QStringList{"/music/old.mp3|one"});
  EXPECT_EQ(rows("SELECT trackId FROM trackBeats"), QStringList{"/music/old.mp3"});

  // Once the file takes updates again, the next save carries the rename out.
  ASSERT_TRUE(execOn(m_path, {"DROP TRIGGER refuse"}));
  EXPECT_TRUE(db()->saveTrack(track));
  EXPECT_EQ(track->absolutePath(), "/music/new.mp3");
  EXPECT_EQ(rows("SELECT trackId, cuename FROM trackCues"), QStringList{"/music/new.mp3|changed"});
}

TEST_F(TrackRows, ARenameOntoItsOwnPathKeepsTheRows) {
  TrackPtr track = makeTrack("/music/same.mp3");
  track->setCue(cue(1, 5.0, "one"));
  ASSERT_TRUE(db()->saveTrack(track));
  track->newPath = "/music/same.mp3";
  EXPECT_TRUE(db()->saveTrack(track));
  EXPECT_EQ(track->newPath, "");
  EXPECT_EQ(rows("SELECT absolutepath FROM tracks"), QStringList{"/music/same.mp3"});
  EXPECT_EQ(cueRows("/music/same.mp3"), QStringList{"1|one|5"});
}

// The stored columns of the tracks table and the texts they load into.
const std::pair<const char*, TrackColumn> kStoredTexts[] = {
    {"album", ColumnAlbum},          {"albumartist", ColumnAlbumArtist},
    {"artist", ColumnArtist},        {"bitrate", ColumnBitrate},
    {"comment", ColumnComment},      {"composer", ColumnComposer},
    {"coverimage", ColumnCoverimage}, {"title", ColumnTitle},
    {"bpm", ColumnBpm},              {"tracknumber", ColumnTracknumber},
    {"drive", ColumnDrive},          {"filepath", ColumnFilePath},
    {"filename", ColumnFileName},    {"absolutepath", ColumnAbsolutePath},
    {"filetype", ColumnFileType},    {"key", ColumnKey},
    {"genre", ColumnGenre},          {"filesize", ColumnFileSize},
    {"length", ColumnLength},        {"rating", ColumnRating},
    {"filedate", ColumnFileDate},    {"year", ColumnYear},
    {"playcount", ColumnPlayCount},  {"first_played", ColumnFirstPlayed},
    {"last_played", ColumnLastPlayed}, {"first_seen", ColumnFirstSeen}};

QString quotedColumns() {
  QStringList columns;
  for (const auto& [name, column] : kStoredTexts) columns << QString("quote(%1)").arg(name);
  return "SELECT " + columns.join(", ") + ", quote(max_val_gain), quote(tags_read) FROM tracks ";
}

TEST_F(TrackRows, OddValuesLoadAsStoredAndASaveWritesThemBackUnchanged) {
  // The second row: a folder and file name that disagree with its path,
  // empty texts, and values it shares with the first row.
  ASSERT_TRUE(execOn(
      m_path,
      {"INSERT INTO tracks (album, albumartist, artist, bitrate, comment, composer, coverimage, "
       "title, bpm, max_val_gain, tracknumber, drive, filepath, filename, absolutepath, filetype, "
       "key, genre, filesize, length, rating, filedate, year, playcount, first_played, "
       "last_played, first_seen, tags_read) VALUES ('Ünïcødé ✓ 日本語', '', "
       "replace(hex(zeroblob(60000)), '00', 'ab'), 320, 'a' || char(0) || 'b', 'Compö', "
       "'/covers/c.jpg', replace(hex(zeroblob(50000)), '00', 'é'), 126.5, -3.25, 3, '/m', "
       "'/music/ä b', 'It''s ✓.mp3', '/music/ä b/It''s ✓.mp3', 'mp3', 7, 'Deep House', "
       "9876543210, 245.25, 4, 'Sat Mar 2 10:11:12 2024', 1999, 12, "
       "'Sun Mar 3 00:00:01 2024', 'Mon Mar 4 23:59:59 2024', 'Fri Mar 1 10:11:12 2024', 1)",
       "INSERT INTO tracks (album, albumartist, artist, bitrate, comment, composer, coverimage, "
       "title, bpm, max_val_gain, tracknumber, drive, filepath, filename, absolutepath, filetype, "
       "key, genre, filesize, length, rating, filedate, year, playcount, first_played, "
       "last_played, first_seen, tags_read) SELECT album, albumartist, artist, bitrate, comment, "
       "composer, coverimage, '', bpm, max_val_gain, tracknumber, drive, '/elsewhere', "
       "'other name.mp3', '/music/x.mp3', filetype, key, genre, filesize, '', rating, filedate, "
       "year, playcount, first_played, last_played, first_seen, tags_read FROM tracks"}));
  const QStringList before = rows(quotedColumns() + "ORDER BY id");
  db()->loadAllTracks(nullptr, nullptr);
  ASSERT_EQ(db()->allTracks().size(), 2);

  for (const QString path : {"/music/ä b/It's ✓.mp3", "/music/x.mp3"}) {
    SCOPED_TRACE(path.toStdString());
    const TrackPtr track = db()->getTrack(path);
    ASSERT_TRUE(track);
    QSqlDatabase peer = QSqlDatabase::addDatabase("QSQLITE", "peer");
    {
      peer.setDatabaseName(m_path);
      ASSERT_TRUE(peer.open());
      QSqlQuery query(peer);
      query.prepare("SELECT * FROM tracks WHERE absolutepath = :path");
      query.bindValue(":path", path);
      ASSERT_TRUE(query.exec() && query.next());
      for (const auto& [name, column] : kStoredTexts) {
        const QVariant stored = query.value(name);
        EXPECT_EQ(track->text(column), stored.isNull() ? QString() : stored.toString()) << name;
      }
    }
    peer.close();
    peer = QSqlDatabase();
    QSqlDatabase::removeDatabase("peer");
  }
  const TrackPtr first = db()->getTrack("/music/ä b/It's ✓.mp3");
  EXPECT_EQ(first->text(ColumnComment), QString::fromUtf8("a\0b", 3));
  EXPECT_EQ(first->max_val_gain, -3.25f);
  EXPECT_TRUE(first->tags_read);
  EXPECT_EQ(first->firstPlayedTime, Track::dateTextToMsecs("Sun Mar 3 00:00:01 2024"));
  EXPECT_EQ(first->lastPlayedTime, Track::dateTextToMsecs("Mon Mar 4 23:59:59 2024"));
  EXPECT_NE(first->fileDateTime, 0);
  EXPECT_EQ(first->lengthSeconds(), 245.25);

  for (const TrackPtr& track : db()->allTracks()) ASSERT_TRUE(db()->saveTrack(track));
  EXPECT_EQ(rows(quotedColumns() + "ORDER BY id"), before);
}

TEST_F(TrackRows, BadBytesDatesAndNumbersLoadWithoutHarm) {
  ASSERT_TRUE(execOn(
      m_path,
      {"INSERT INTO tracks (absolutepath, title, artist, bpm, length, filedate, first_seen, "
       "last_played, key, year) VALUES ('/m/bad.mp3', CAST(x'C328FF41' AS TEXT), "
       "CAST(x'41004200FF' AS TEXT), 'fast', 'long', 'Feb 30 2024', '32 Jan', 'yesterday', "
       "'C#', 'MCMXCIX')",
       "INSERT INTO tracks (absolutepath, title) VALUES ('', 'no path'), (NULL, 'null path')"}));
  db()->loadAllTracks(nullptr, nullptr);
  ASSERT_EQ(db()->allTracks().size(), 1);
  const TrackPtr track = db()->getTrack("/m/bad.mp3");
  ASSERT_TRUE(track);
  EXPECT_TRUE(track->title().endsWith("A"));
  EXPECT_EQ(track->artist().left(3), QString::fromUtf8("A\0B", 3));
  EXPECT_EQ(track->text(ColumnBpm), "fast");
  EXPECT_EQ(track->text(ColumnLength), "long");
  EXPECT_EQ(track->text(ColumnFileDate), "Feb 30 2024");
  EXPECT_EQ(track->bpm(), 0.0);
  EXPECT_EQ(track->lengthSeconds(), 0.0);
  EXPECT_EQ(track->keyIndex(), -1);
  EXPECT_EQ(track->fileDateTime, 0);
  EXPECT_EQ(track->firstSeenTime, 0);
  EXPECT_EQ(track->lastPlayedTime, 0);
  EXPECT_FALSE(track->hasBeats());
}

}  // namespace
