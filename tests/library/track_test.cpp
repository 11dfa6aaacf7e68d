// The track record: constructors, derived numbers, beat grids, dates.
#include "library/track.h"

#include <gtest/gtest.h>

#include <QDir>
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include "app/folders.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;

// The constructor's flag decides the starting state: true gives a record that counts as stored and
// shows placeholder texts, false one that is not in the database.
TEST(Track, ARowRecordStartsWithItsPlaceholders) {
  Track track(true);
  EXPECT_EQ(track.allTexts().size(), 28u);
  EXPECT_EQ(trackColumnNames().size(), 28);
  EXPECT_EQ(trackColumnNames()[ColumnAbsolutePath], "Absolute Path");
  EXPECT_EQ(track.title(), "no title");
  EXPECT_EQ(track.artist(), "unknown artist");
  EXPECT_EQ(track.album(), "unknown album");
  EXPECT_EQ(track.genre(), "unknown genre");
  EXPECT_EQ(track.comment(), "unknown comment");
  EXPECT_TRUE(track.isInDatabase());
  EXPECT_EQ(track.max_val_gain, -9999.0f);
  EXPECT_FALSE(track.hasBeats());
  EXPECT_FALSE(Track(false).isInDatabase());
}

// The texts are taken from the file's path and its size on disk. "12345" gives the size "5", and
// the title loses only the last suffix, so "my.song.live.mp3" becomes "my.song.live".
TEST(Track, AFileRecordTakesItsTextsFromTheFile) {
  const QString folder = dj::test::homeDir() + "/music";
  ASSERT_TRUE(dj::test::writeFile(folder + "/my.song.live.mp3", "12345"));
  Track track(QFileInfo(folder + "/my.song.live.mp3"), false, true);
  EXPECT_EQ(track.text(ColumnDrive), folder.left(2));
  EXPECT_EQ(track.text(ColumnFilePath), folder);
  EXPECT_EQ(track.text(ColumnFileName), "my.song.live.mp3");
  EXPECT_EQ(track.text(ColumnAbsolutePath), folder + "/my.song.live.mp3");
  EXPECT_EQ(track.text(ColumnTitle), "my.song.live");
  EXPECT_EQ(track.text(ColumnFileType), "mp3");
  EXPECT_EQ(track.text(ColumnFileSize), "5");
  EXPECT_EQ(track.text(ColumnPlayCount), "0");
  EXPECT_EQ(track.artist(), "");
  EXPECT_EQ(track.genre(), "");
  EXPECT_TRUE(track.isRecording);
  EXPECT_FALSE(track.isSample);
  EXPECT_FALSE(track.isInDatabase());
  EXPECT_NE(track.fileDateTime, 0);
  // The text holds whole seconds, so the number must be kept at that precision too for the two to
  // be equal.
  EXPECT_EQ(Track::dateTextToMsecs(track.text(ColumnFirstSeen)), track.firstSeenTime);

  // updatePath sets the drive to "/", whereas the constructor stored the first two characters of
  // the path.
  track.updatePath(QFileInfo(folder + "/my.song.live.mp3"));
  EXPECT_EQ(track.text(ColumnDrive), "/");

  // A file in a root folder has no doubled separator.
  Track root(QFileInfo("/song.mp3"), false, false);
  EXPECT_EQ(root.text(ColumnAbsolutePath), "/song.mp3");
  EXPECT_EQ(root.text(ColumnFilePath), "/");
}

// Neither flag passed to the constructor asks for this, so the folder alone decides.
TEST(Track, AFileInTheSamplesFolderIsASample) {
  const QString path = dj::common::samples_folder() + "/kick.wav";
  ASSERT_TRUE(dj::test::writeFile(path, "x"));
  EXPECT_TRUE(Track(QFileInfo(path), false, false).isSample);
}

// bpm() reads a decimal number, while intBpm() takes only a whole one: "120.5" gives 120.5 and 0,
// "128" gives 128 for both. A tempo that is no number gives 0, and a missing or unreadable key
// gives -1, since 0 could be a real index.
TEST(Track, NumbersComeFromTheTexts) {
  struct Case {
    const char* bpm;
    const char* key;
    double bpmValue;
    int intBpm;
    int keyIndex;
  };
  for (const Case& c : {Case{"120.5", "5", 120.5, 0, 5}, Case{"128", "", 128, 128, -1},
                        Case{"", "x", 0, 0, -1}, Case{"fast", "11", 0, 0, 11}}) {
    Track track(false);
    track.setText(ColumnBpm, c.bpm);
    track.setText(ColumnKey, c.key);
    EXPECT_EQ(track.bpm(), c.bpmValue) << c.bpm;
    EXPECT_EQ(track.intBpm(), c.intBpm) << c.bpm;
    EXPECT_EQ(track.keyIndex(), c.keyIndex) << c.key;
  }
}

// At 120 beats a minute the step is 60 / 120 = 0.5 s, so a length of 2 s gives 0.0, 0.5, 1.0 and
// 1.5; the end itself gets no beat. Without a tempo or a length the grid stays empty.
TEST(Track, AnEvenGridIsMadeFromTheTempoOnlyWhenThereIsNone) {
  struct Case {
    const char* bpm;
    const char* length;
    QVector<double> beats;
  };
  for (const Case& c : {Case{"120", "2", {0.0, 0.5, 1.0, 1.5}}, Case{"0", "2", {}},
                        Case{"", "2", {}}, Case{"120", "0", {}}}) {
    Track track(false);
    track.setText(ColumnBpm, c.bpm);
    track.setText(ColumnLength, c.length);
    track.fillBeatsFromBpm();
    EXPECT_EQ(track.beats(), c.beats) << c.bpm << " " << c.length;
  }
  Track kept(false);
  kept.setText(ColumnBpm, "120");
  kept.setText(ColumnLength, "10");
  // These beats do not fit an even grid at 120, so a rebuilt grid would be noticed.
  kept.setBeats({0.3, 0.9});
  kept.fillBeatsFromBpm();
  EXPECT_EQ(kept.beats(), (QVector<double>{0.3, 0.9}));
}

// A tiny second argument against a huge third one would ask for far more beats than memory holds;
// the result is limited to 1 << 20, that is 1048576. A second argument that is not a number leaves
// just the first beat.
TEST(Track, AGridOutOfRangeNeverGrowsWithoutBound) {
  Track track(false);
  track.setEvenGrid(0.0, 1e-300, 1e12);
  EXPECT_LE(track.beats().size(), 1 << 20);
  track.setEvenGrid(1.0, std::nan(""), 5.0);
  EXPECT_EQ(track.beats(), QVector<double>{1.0});
}

// The table shows the rule: a sample with a key counts as analysed without tempo or beats, while
// any other track needs a tempo, a key and beats. A tempo of "0" counts as none.
TEST(Track, TheAnalysedRule) {
  struct Case {
    bool sample;
    const char* bpm;
    const char* key;
    bool beats;
    bool analysed;
  };
  for (const Case& c : {Case{true, "", "5", false, true}, Case{false, "128", "5", false, false},
                        Case{false, "128", "5", true, true}, Case{false, "128", "", true, false},
                        Case{false, "0", "5", true, false}}) {
    Track track(false);
    track.isSample = c.sample;
    track.setText(ColumnBpm, c.bpm);
    track.setText(ColumnKey, c.key);
    if (c.beats) track.setBeats({0.1});
    track.updateAnalysed();
    EXPECT_EQ(track.analysed, c.analysed) << c.sample << c.bpm << c.key << c.beats;
  }
  // The flag is never taken back: this record has no tempo, key or beats, and updateAnalysed still
  // leaves it set.
  Track once(false);
  once.analysed = true;
  once.updateAnalysed();
  EXPECT_TRUE(once.analysed);
}

// parseDates turns the date texts into milliseconds. A text that is no date, and one that was
// never set, both give 0.
TEST(Track, DatesRoundTripThroughTheirText) {
  Track track(false);
  // No milliseconds are given, because the text form keeps whole seconds and the comparison below
  // is exact.
  const QDateTime when(QDate(2025, 7, 14), QTime(21, 5, 9));
  track.setText(ColumnFileDate, Track::dateText(when));
  track.setText(ColumnLastPlayed, Track::dateText(when.addDays(1)));
  track.setText(ColumnFirstPlayed, "not a date");
  track.parseDates();
  EXPECT_EQ(track.fileDateTime, when.toMSecsSinceEpoch());
  EXPECT_EQ(track.lastPlayedTime, when.addDays(1).toMSecsSinceEpoch());
  EXPECT_EQ(track.firstPlayedTime, 0);
  EXPECT_EQ(track.firstSeenTime, 0);
  EXPECT_EQ(track.lastPlayedDate(), when.addDays(1));
}

TEST(Track, DateTextsReadAsTheirLocalTimeAcrossZoneChanges) {
  // A zone with summer time, so both offsets and the changes between them
  // are crossed.
  qputenv("TZ", "Europe/Berlin");
  // The C library takes over the changed TZ only when told to, so this must come before the first
  // local time is made.
  tzset();
  QList<QDateTime> times;
  // The days lie around both changes of 2024 in Berlin: on 31 March the hour from 2 to 3 is
  // skipped, and on 27 October that hour comes twice.
  for (const QDate& day : {QDate(2024, 3, 30), QDate(2024, 3, 31), QDate(2024, 4, 1),
                           QDate(2024, 10, 26), QDate(2024, 10, 27), QDate(2024, 10, 28)})
    for (int hour = 0; hour < 24; ++hour) times << QDateTime(day, QTime(hour, 17, 41));
  // Adds 55 moments spread from January 2019 to June 2024, so years with other dates of change are
  // covered as well.
  for (int day = 0; day < 2000; day += 37)
    times << QDateTime(QDate(2019, 1, 1).addDays(day), QTime(day % 24, day % 60, (day * 7) % 60));
  for (const QDateTime& time : times) {
    if (!time.isValid()) continue;  // the hour the clocks skip
    const QString text = Track::dateText(time);
    // Qt's own reading of the text is the reference, not `time` itself. In the hour that comes
    // twice the text does not say which pass is meant, so comparing with `time` could fail
    // although the parser is right.
    const QDateTime reference = QDateTime::fromString(text, Qt::TextDate);
    ASSERT_TRUE(reference.isValid()) << text.toStdString();
    EXPECT_EQ(Track::dateTextToMsecs(text), reference.toMSecsSinceEpoch()) << text.toStdString();
  }
  // A text without its year, and an empty one, are not dates and give 0.
  EXPECT_EQ(Track::dateTextToMsecs("Sat Mar 2 10:11:12"), 0);
  EXPECT_EQ(Track::dateTextToMsecs(""), 0);
}

// Both records get the same value in the same column, so a pooled text is shared between them.
// Changing it in one must give that record another text and leave the other's alone.
TEST(Track, EveryTextKeepsWhatWasSetAndSharedValuesStayPrivate) {
  // The values try what a compact form could lose: no text at all, characters beyond one byte,
  // 100000 characters, an embedded zero, a date in an unrelated column, and spaces at both ends.
  const QString odd[] = {"", "Ünïcødé ✓ 日本語 🎧", QString(100000, u'x'),
                         QString::fromUtf8("nul\0inside", 10), "Sat Mar 2 10:11:12 2024", "  spaced  "};
  for (int column = 0; column < TrackColumnCount; ++column) {
    SCOPED_TRACE(trackColumnNames()[column].toStdString());
    Track a(false);
    Track b(true);
    // The paths are set first and differ, so a file name or folder kept by reference to its
    // record's path would show up in the comparisons.
    a.setText(ColumnAbsolutePath, "/music/folder/a.mp3");
    b.setText(ColumnAbsolutePath, "/music/folder/b.mp3");
    for (const QString& value : odd) {
      a.setText(TrackColumn(column), value);
      b.setText(TrackColumn(column), value);
      EXPECT_EQ(a.text(TrackColumn(column)), value);
      a.setText(TrackColumn(column), value + "!");
      EXPECT_EQ(a.text(TrackColumn(column)), value + "!");
      EXPECT_EQ(b.text(TrackColumn(column)), value);
      EXPECT_EQ(b.allTexts()[column], value);
    }
    // The other texts were not touched.
    const Track::Texts texts = a.allTexts();
    // allTexts and text() must give the same for each remaining column.
    for (int other = 0; other < TrackColumnCount; ++other)
      if (other != column) {
        EXPECT_EQ(texts[other], a.text(TrackColumn(other))) << other;
      }
  }
}

// What a load hands a record with every text empty: the pools' empty entry
// for pooled columns, none for the rest.
static std::array<quint32, TrackColumnCount> emptyPooledTexts() {
  std::array<quint32, TrackColumnCount> pooled;
  for (int column = 0; column < TrackColumnCount; ++column)
    pooled[column] = Track::isPooled(TrackColumn(column))
                         ? Track::pool(TrackColumn(column)).intern(u"")
                         : Track::kNotPooled;
  return pooled;
}

// A size or date in its usual form is kept as a number: every other form,
// and every near miss, must still come back as it was written, whether set
// one by one or by a load, beside a file name of the record's own.
TEST(Track, SizeAndDateTextsComeBackExactlyInAnyForm) {
  // These are texts a number could not give back unchanged: leading zeros, signs, units and
  // spaces. 9999999999999999999 is beyond a signed 64-bit number, 18446744073709551616 is 2^64 and
  // beyond an unsigned one, and the last entry has digits that are not ASCII and would return as
  // "42".
  const QString sizes[] = {"9876543", "0", "007", "00", "-5", "1.2 MB", "", " 42", "42 ",
                           "999999999999999999", "9999999999999999999", "18446744073709551616",
                           "12a", QString::fromUtf8("\u0664\u0662")};
  // The first two are in the usual form. The others break it in one place each, with a padded day,
  // a doubled space, a year of three or five digits, or an hour, minute or second out of range.
  // "Mon Dec 31 23:59:59 9999" names a weekday that does not fit its date, which must survive as
  // well.
  const QString dates[] = {"Sat Mar 2 10:11:12 2024", "Sun Mar 10 01:02:03 2024",
                           "Mon Dec 31 23:59:59 9999", "Fri Feb 30 10:11:12 2024",
                           "Sat Mar 02 10:11:12 2024", "Sat  Mar 2 10:11:12 2024",
                           "Sat Mar 2 10:11:12 999", "Sat Mar 2 10:11:12 0999",
                           "Sat Mar 2 10:11:12 12024", "Xyz Mar 2 10:11:12 2024",
                           "sat mar 2 10:11:12 2024", "Sat Mar 32 10:11:12 2024",
                           "Sat Mar 0 10:11:12 2024", "Sat Mar 2 24:00:00 2024",
                           "Sat Mar 2 10:60:12 2024", "Sat Mar 2 10:11:60 2024",
                           "Sat Mar 2 1:11:12 2024", "Sat Mar 2 10:11:12 2024 ",
                           "Sat Mar 2 10-11-12 2024", "2024-03-02T10:11:12", "",
                           QString::fromUtf8("sam. m\u00e4rz 2 10:11:12 2024")};
  const QString path = "/music/folder/song.mp3";
  // Differs from the last part of the path, so the name has to be stored and cannot be read back
  // from the path.
  const QString ownName = QString::fromUtf8("s\u00f6ng (edit).mp3");
  for (const QString& size : sizes)
    for (const QString& date : dates) {
      SCOPED_TRACE((size + " | " + date).toStdString());
      Track set(false);
      set.setText(ColumnAbsolutePath, path);
      set.setText(ColumnFileName, ownName);
      set.setText(ColumnFilePath, "/music/folder");
      set.setText(ColumnFileSize, "1");  // replaced below: the slots move
      set.setText(ColumnFileDate, "Thu Jan 1 00:00:00 1970");
      set.setText(ColumnFileSize, size);
      set.setText(ColumnFileDate, date);

      std::array<quint32, TrackColumnCount> pooled = emptyPooledTexts();
      std::array<QStringView, TrackColumnCount> own{};
      // The folder is given neither as a pool index nor as a text of its own, so the load must
      // take it from the path. The check below expects "/music/folder" all the same.
      pooled[ColumnFilePath] = Track::kNotPooled;
      own[ColumnFileSize] = size;
      own[ColumnFileDate] = date;
      own[ColumnFileName] = ownName;
      Track loaded(true);
      loaded.setStoredTexts(pooled, own, path);

      for (const Track* track : {&set, &loaded}) {
        EXPECT_EQ(track->text(ColumnFileSize), size);
        EXPECT_EQ(track->text(ColumnFileDate), date);
        EXPECT_EQ(track->text(ColumnFileName), ownName);
        EXPECT_EQ(track->text(ColumnFilePath), "/music/folder");
        const Track::Texts texts = track->allTexts();
        EXPECT_EQ(texts[ColumnFileSize], size);
        EXPECT_EQ(texts[ColumnFileDate], date);
        EXPECT_EQ(track->snapshot().values[ColumnFileDate], date);
        // withText hands the callback a view and an index and returns what the callback returns. A
        // column outside the pools comes with kNotPooled.
        EXPECT_EQ(track->withText(ColumnFileSize, [](QStringView text, quint32 index) {
          EXPECT_EQ(index, Track::kNotPooled);
          return text.toString();
        }),
                  size);
        // A view of one record's date read beside another's.
        const Track* other = track == &set ? &loaded : &set;
        // The inner call runs while the outer view is still in use, so writing out the second date
        // must not disturb the first.
        EXPECT_TRUE(track->withText(ColumnFileDate, [&](QStringView mine, quint32) {
          return other->withText(ColumnFileDate,
                                 [&](QStringView theirs, quint32) { return mine == theirs; });
        }));
      }
      // The date is read as it was before the texts were kept as numbers.
      loaded.parseDates();
      EXPECT_EQ(loaded.fileDateTime, Track::dateTextToMsecs(date));
    }
}

// A name or folder that equals its part of the path may be kept as a reference to it. When the
// path changes, such a text must be given its own copy first: after the move to
// "/music/b/other.mp3" the name is still "song.mp3" until it is set.
TEST(Track, FileNameAndFolderKeepTheirTextsWhenThePathChanges) {
  Track track(false);
  track.setText(ColumnAbsolutePath, "/music/a/song.mp3");
  track.setText(ColumnFileName, "song.mp3");
  track.setText(ColumnFilePath, "/music/a");
  track.setText(ColumnAbsolutePath, "/music/b/other.mp3");
  EXPECT_EQ(track.text(ColumnFileName), "song.mp3");
  EXPECT_EQ(track.text(ColumnFilePath), "/music/a");
  track.setText(ColumnFileName, "other.mp3");
  track.setText(ColumnFilePath, "/music/b");
  // Now the path's own folder would be "/", yet the stored one has to remain "/music/b" until the
  // next call sets it.
  track.setText(ColumnAbsolutePath, "/song.mp3");
  EXPECT_EQ(track.text(ColumnFileName), "other.mp3");
  EXPECT_EQ(track.text(ColumnFilePath), "/music/b");
  track.setText(ColumnFilePath, "/");
  EXPECT_EQ(track.text(ColumnFilePath), "/");
  EXPECT_EQ(track.text(ColumnAbsolutePath), "/song.mp3");
}

// A path is kept in one byte a character while it can be: every form must
// come back exactly, with the file name and folder read from it, whether
// set or loaded, and compare and hash alike whichever form each side has.
TEST(Track, PathsComeBackExactlyInEveryForm) {
  const QString longFolder = "/" + QString(300, u'd');
  // The list walks the limits: no slash, a slash at the end, U+00FF as the last character that
  // fits one byte and U+0100 as the first that does not, and surrogates without their partner,
  // which a trip through UTF-8 would lose. The long ones put the slash past 255 characters and, at
  // 70000, past what 16 bits can count.
  const QString paths[] = {
      "/music/folder/song.mp3",
      "/song.mp3",
      "song.mp3",
      "/music/folder/",
      QString::fromUtf8("/m/\u00e9t\u00e9/caf\u00e9 \u00ff.mp3"),
      QString::fromUtf8("/m/\u0100.mp3"),
      QString::fromUtf8("/m/\u65e5\u672c/\u266b \U0001F3A7.flac"),
      "/m/" + QString(QChar(0xd800)) + "lone high.mp3",
      "/m/lone low" + QString(QChar(0xdc00)) + ".mp3",
      "/m/" + QString(QChar(0xdfff)) + QString(QChar(0xd800)) + ".mp3",
      QString::fromUtf8("nul\0inside/x.mp3", 16),
      longFolder + "/" + QString(40, u'n') + ".mp3",
      longFolder + QString::fromUtf8("/\u00e9") + QString(40, u'n') + ".mp3",
      QString(70000, u'p') + "/" + QString(70000, u'q'),
  };
  for (const QString& path : paths) {
    SCOPED_TRACE(path.left(80).toStdString());
    // "/music/folder/song.mp3" has its last slash at 13, giving "song.mp3" and "/music/folder".
    // With the slash at 0 the folder keeps it and is "/"; without a slash the folder is empty and
    // the name is the whole path.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    const QString folder = slash < 0 ? QString() : path.left(slash == 0 ? 1 : slash);

    Track set(false);
    set.setText(ColumnAbsolutePath, path);
    set.setText(ColumnFileName, name);
    set.setText(ColumnFilePath, folder);
    std::array<quint32, TrackColumnCount> pooled = emptyPooledTexts();
    std::array<QStringView, TrackColumnCount> own{};
    // Here the folder comes as a pool index and the name as a text of its own, the usual split
    // between the two arrays passed to setStoredTexts.
    pooled[ColumnFilePath] = Track::pool(ColumnFilePath).intern(folder);
    own[ColumnFileName] = name;
    Track loaded(true);
    loaded.setStoredTexts(pooled, own, path);

    for (const Track* track : {&set, &loaded}) {
      EXPECT_EQ(track->absolutePath(), path);
      EXPECT_EQ(track->text(ColumnFileName), name);
      EXPECT_EQ(track->text(ColumnFilePath), folder);
      const Track::Texts texts = track->allTexts();
      EXPECT_EQ(texts[ColumnAbsolutePath], path);
      EXPECT_EQ(texts[ColumnFileName], name);
      EXPECT_EQ(track->snapshot().values[ColumnAbsolutePath], path);
      EXPECT_TRUE(track->snapshot().newPath.isEmpty());
      EXPECT_TRUE(track->hasPath(path));
      // One character more or less must not match, so a comparison that stops at the shorter
      // length would fail here.
      EXPECT_FALSE(track->hasPath(path + "x"));
      EXPECT_FALSE(track->hasPath(QStringView(path).chopped(1)));
      // Views of two records' paths and names read at once.
      const Track* other = track == &set ? &loaded : &set;
      // The outer view of the path has to stay valid while another record's name is read inside
      // the callback.
      EXPECT_TRUE(track->withText(ColumnAbsolutePath, [&](QStringView mine, quint32 index) {
        EXPECT_EQ(index, Track::kNotPooled);
        return other->withText(ColumnFileName, [&](QStringView theirs, quint32) {
          return mine == path && theirs == name;
        });
      }));
      const CompactText kept = track->pathText();
      EXPECT_EQ(kept.toString(), path);
      // A borrowed key lets a path be looked up without making a stored copy. That works only if
      // it equals the stored text and hashes alike under the same seed; otherwise a lookup would
      // miss a path that is there.
      EXPECT_TRUE(kept == CompactText::Borrowed(path).key());
      EXPECT_EQ(qHash(kept, 7), qHash(CompactText::Borrowed(path).key(), 7));
      EXPECT_EQ(qHash(kept, 7), qHash(CompactText(path), 7));
    }
  }
  // Texts that differ only above one byte, or in a unit's high byte.
  const QString near[] = {QString::fromUtf8("/\u00e9"), QString::fromUtf8("/e\u0301"),
                          QString::fromUtf8("/\u0169"), QString::fromUtf8("/\u01e9")};
  // U+00E9, U+0169 and U+01E9 share the low byte E9, so comparing low bytes alone would take them
  // for equal. An e with a separate accent is a different text too: nothing is normalised.
  for (const QString& a : near)
    for (const QString& b : near)
      EXPECT_EQ(CompactText(a) == CompactText(b), a == b) << a.toStdString() << b.toStdString();
}

// The cue's index is its key: setting a number again replaces the cue, removeCue tells whether
// there was one, and cues() comes back sorted by number whatever the order of the calls.
TEST(Track, CuesAreKeptByNumber) {
  Track track(false);
  auto cue = [](int index, double seconds, const QString& name) {
    dj::AudioCue c;
    c.index = index;
    c.time = seconds;
    c.name = name;
    return c;
  };
  track.setCue(cue(4, 40.5, "four"));
  track.setCue(cue(1, 10.25, "one"));
  track.setCue(cue(2, 20.0, "two"));
  track.setCue(cue(4, 41.0, "four again"));
  EXPECT_TRUE(track.removeCue(2));
  EXPECT_FALSE(track.removeCue(2));
  const QMap<int, dj::AudioCue> cues = track.cues();
  ASSERT_EQ(cues.keys(), (QList<int>{1, 4}));
  EXPECT_EQ(cues[1], cue(1, 10.25, "one"));
  EXPECT_EQ(cues[4], cue(4, 41.0, "four again"));
  // setCues replaces the whole set, so cues 1 and 4 are gone afterwards.
  track.setCues({{7, cue(7, 1.0, "seven")}});
  EXPECT_EQ(track.cues().keys(), QList<int>{7});

  // A load hands a track's rows over together, in the file's order: they
  // merge with the cues already there, a later row of a number wins.
  const quint32 name = Track::cueNamePool().intern(u"row");
  // The rows are out of order and name 3 twice, so the cue at 3.5 wins over the one at 3.0. Row 7
  // replaces the cue set above, moving it from 1.0 to 7.5, and the result is 3, 7 and 9.
  const Track::CueRow rows[] = {{9, name, 9.0}, {3, name, 3.0}, {7, name, 7.5}, {3, name, 3.5}};
  track.setStoredCues(rows, std::size(rows));
  const QMap<int, dj::AudioCue> merged = track.cues();
  ASSERT_EQ(merged.keys(), (QList<int>{3, 7, 9}));
  EXPECT_EQ(merged[3], cue(3, 3.5, "row"));
  EXPECT_EQ(merged[7], cue(7, 7.5, "row"));
  // Removal in mixed order down to nothing; the record must then still answer false for a missing
  // cue and take a new one.
  for (const int index : {3, 9, 7}) EXPECT_TRUE(track.removeCue(index));
  EXPECT_TRUE(track.cues().isEmpty());
  EXPECT_FALSE(track.removeCue(7));
  track.setCue(cue(1, 1.0, "again"));
  EXPECT_EQ(track.cues().keys(), QList<int>{1});
}

// Readers and writers of one record's texts on several threads (run under
// AddressSanitizer, which finds a text read while another thread frees it).
TEST(Track, TextsAreReadWhileOtherThreadsWriteThem) {
  // Two writers change the texts of one record while two readers go through each way of reading
  // them. No particular value is expected, since any of the written ones may be seen; what matters
  // is that each read is given a whole, live text.
  Track track(false);
  track.setText(ColumnAbsolutePath, "/music/a/song.mp3");
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < 2; ++writer)
    threads.emplace_back([&, writer] {
      for (int n = 0; n < 20000; ++n) {
        // The writers run seven columns apart, so they work on different columns while each still
        // passes over all of them many times.
        const auto column = TrackColumn((n + writer * 7) % TrackColumnCount);
        track.setText(column, QString("value %1 of %2").arg(n).arg(writer));
        // The path changes more often than its turn among the columns would give, because the file
        // name and folder may be read from it while it is being replaced.
        if (n % 100 == 0) track.setText(ColumnAbsolutePath, QString("/music/%1/song.mp3").arg(n));
      }
    });
  // Adding up the sizes makes use of each text that was read, and the total shows at the end that
  // the readers did run.
  std::atomic<long> read{0};
  for (int reader = 0; reader < 2; ++reader)
    threads.emplace_back([&] {
      while (!stop) {
        for (int column = 0; column < TrackColumnCount; ++column)
          read += track.text(TrackColumn(column)).size();
        read += track.allTexts()[ColumnTitle].size();
        read += track.withText(ColumnFileName, [](QStringView text, quint32) { return text.size(); });
        read += track.snapshot().values[ColumnArtist].size();
      }
    });
  // The writers are joined first and only then are the readers told to stop. Joining a reader
  // before `stop` is set would wait for ever, as its loop has no other end.
  threads[0].join();
  threads[1].join();
  stop = true;
  threads[2].join();
  threads[3].join();
  EXPECT_GT(read.load(), 0);
}
