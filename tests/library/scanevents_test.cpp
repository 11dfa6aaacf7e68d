// Folder imports through the library: the slots fed by the folder-scan
// thread, the road from the request to the refreshed table on real tagged
// files, a large import with requests arriving mid-scan, and the restart of
// a scan thread that was leaving.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSemaphore>
#include <QSet>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "audio/deck/bassdetectbpmthread.h"
#include "audio/deck/bassstream.h"
#include "audio/records/deckservices.h"
#include "library/restartablethread.h"
#include "library/systemdirsthread.h"
#include "library/yplaylistdatabase.h"
#include "platform/sound/soundlinked.h"
#include "tests/library/librarytestutil.h"
#include "tests/library/tagfixtures.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;

namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

bool tagsRead(const TrackPtr& track) {
  if (!track) return false;
  QMutexLocker lock(&track->mutex);
  return track->tags_read;
}

QString freshFolder(const QString& name) {
  const QString path = dj::test::homeDir() + "/" + name;
  QDir(path).removeRecursively();
  EXPECT_TRUE(QDir().mkpath(path));
  return path;
}

class ScanEvents : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    listen();
  }
  void listen() {
    // What reaches the library panel, in order: "indexes N", "finished",
    // "tags N", "refresh"; "database" actions are counted apart.
    QObject::connect(db(), &YPlaylistDatabase::send_ui_action, db(),
                     [this](dj::UIActionEnum action, int, dj::control_value value) {
                       if (action == dj::UI_update_tracks_indexes)
                         m_events << "indexes " + value.text;
                       if (action == dj::UI_scan_files_finished) m_events << "finished";
                       if (action == dj::UI_tags_to_read_number) m_events << "tags " + value.text;
                       if (action == dj::UI_database) ++m_tagResults;
                     });
    QObject::connect(db(), qOverload<QString, bool>(&YPlaylistDatabase::updateTracksTable), db(),
                     [this](const QString& path, bool all) {
                       if (path.isEmpty() && all) m_events << "refresh";
                     });
  }
  // Imports the folder and waits for the table's refresh after the tags.
  bool import(const QString& folder, bool tagsOnly = true) {
    m_events.clear();
    db()->scanFolders(folder, tagsOnly);
    return waitUntil([&] {
      const qsizetype finished = m_events.indexOf("finished");
      return finished >= 0 && m_events.indexOf("refresh", finished) > finished;
    });
  }
  QStringList m_events;
  int m_tagResults = 0;
};

TEST_F(ScanEvents, SlotsOnTheirOwn) {
  db()->indexedFilesSlot(0);
  EXPECT_EQ(m_events, QStringList{"indexes 0"});

  // An empty folder list sends nothing at all and reads nothing.
  m_events.clear();
  db()->sysDirsLoaded({}, true);
  db()->sysDirsLoaded({}, false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(m_events.isEmpty());

  // Tracks whose tags were read: nothing to read, and the panel still hears
  // that the files are in.
  const QString path = freshFolder("known") + "/known.mp3";
  ASSERT_TRUE(dj::test::writeFile(path, "x"));
  TrackPtr known = dj::test::makeTrack(path);
  known->tags_read = true;
  db()->insertTrack(path, known);
  db()->updateAllTracks({dj::test::makeTrack(path)});
  ASSERT_TRUE(waitUntil([&] { return m_events.contains("refresh"); }));
  EXPECT_EQ(m_events, QStringList({"finished", "tags 0", "refresh"}));
  EXPECT_EQ(m_tagResults, 0);
}

TEST_F(ScanEvents, FoundFilesAlreadyKnownAreSkippedAndTheNewOnesBehindThemSaved) {
  const QString folder = freshFolder("found");
  const QString known = folder + "/known.mp3";
  const TrackPtr cached = dj::test::makeTrack(known, "Cached");
  db()->insertTrack(known, cached);
  const TrackPtr first = dj::test::makeTrack(folder + "/first.mp3", "First");
  const TrackPtr second = dj::test::makeTrack(folder + "/second.mp3", "Second");

  db()->SaveScanedFilesToDB({dj::test::makeTrack(known, "Found again")});
  db()->SaveScanedFilesToDB({first, dj::test::makeTrack(known, "Found again"), second});
  EXPECT_EQ(db()->getTrack(known), cached);
  EXPECT_EQ(db()->getTrack(first->absolutePath()), first);
  EXPECT_EQ(db()->getTrack(second->absolutePath()), second);
  // Only the new ones are written.
  ASSERT_TRUE(waitUntil([&] {
    return dj::test::rowsOf(m_path, "SELECT title FROM tracks ORDER BY title") ==
           QStringList({"First", "Second"});
  })) << dj::test::rowsOf(m_path, "SELECT title FROM tracks").join(",").toStdString();
}

TEST_F(ScanEvents, AnImportGoesFromTheCountsToTheRefreshedTable) {
  const QString folder = freshFolder("road");
  QStringList paths;
  for (int kind : {0, 5, 7})
    paths << dj::test::writeTagFixture(folder, QString("track%1").arg(kind),
                                       dj::test::kTagFixtures[kind]);
  ASSERT_FALSE(paths.contains(QString()));
  ASSERT_TRUE(dj::test::writeFile(folder + "/notes.txt", "not music"));

  ASSERT_TRUE(import(folder)) << m_events.join(" ").toStdString();
  // Counts first (the first file at once, the whole folder last), then the
  // end of the walk, then the tags counting down, then the refresh.
  const qsizetype finished = m_events.indexOf("finished");
  const QStringList counts = m_events.mid(0, finished);
  ASSERT_FALSE(counts.isEmpty());
  EXPECT_EQ(counts.first(), "indexes 1");
  EXPECT_EQ(counts.last(), "indexes 3");
  for (const QString& count : counts) EXPECT_TRUE(count.startsWith("indexes "));
  EXPECT_EQ(m_events.mid(finished),
            QStringList({"finished", "tags 2", "tags 1", "tags 0", "tags 0", "refresh"}));
  for (const QString& path : paths) {
    const TrackPtr track = db()->getTrack(path);
    ASSERT_TRUE(track) << path.toStdString();
    EXPECT_EQ(track->title(), "Night Drive");
    EXPECT_TRUE(tagsRead(track));
  }
  ASSERT_TRUE(waitUntil([&] {
    return dj::test::rowsOf(m_path, "SELECT count(*), sum(tags_read), min(title) FROM tracks") ==
           QStringList{"3|3|Night Drive"};
  }));
}

// A WAV header of 8-bit mono at `rate` and `frames` frames of silence.
QByteArray pcmWav(quint32 rate, quint32 frames) {
  const auto le = [](quint32 v, int bytes) {
    QByteArray b;
    for (int i = 0; i < bytes; ++i) b += char((v >> (8 * i)) & 0xFF);
    return b;
  };
  return "RIFF" + le(36 + frames, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
         le(rate, 4) + le(1, 2) + le(8, 2) + "data" + le(frames, 4) + QByteArray(frames, '\x80');
}

// With the decks' probe, as the program runs.
class ScanRefusals : public ScanEvents {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dj::snd::bindLinkedModules());
    dj::audio::installDeckServices();
    ScanEvents::SetUp();
    QObject::connect(db(), &YPlaylistDatabase::send_ui_action, db(),
                     [this](dj::UIActionEnum action, int, dj::control_value value) {
                       if (action == dj::UI_database_error) m_said << value.text;
                     });
  }
  void TearDown() override {
    ScanEvents::TearDown();
    dj::snd::unbindModules();
  }
  QStringList m_said;
};

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files no deck could play get no record, and the status line names them
// with the reason: an empty file, a WAV at a rate no deck plays (1 MHz),
// tags without audio, and a name in Latin-1, which comes back from the
// system as other bytes; files of other types are counted by type, but for
// playlist files.
TEST_F(ScanRefusals, FilesNoDeckCouldPlayAreNamedNotImported) {
  const QString folder = freshFolder("refused");
  const QString mp3 = dj::test::writeTagFixture(folder, "good", dj::test::kTagFixtures[0]);
  const QString wav = dj::test::writeTagFixture(folder, "good", dj::test::kTagFixtures[7]);
  ASSERT_FALSE(mp3.isEmpty() || wav.isEmpty());
  ASSERT_TRUE(dj::test::writeFile(folder + "/empty.mp3", ""));
  ASSERT_TRUE(dj::test::writeFile(folder + "/fast.wav", pcmWav(1000000, 2000000)));
  ASSERT_TRUE(dj::test::writeFile(folder + "/tags.mp3", dj::test::tagsWithoutAudio()));
  for (const char* other : {"a.flac", "sub/b.FLAC", "c.opus"}) {
    QDir().mkpath(QFileInfo(folder + "/" + other).path());
    ASSERT_TRUE(dj::test::writeFile(folder + "/" + other, "other"));
  }
  // Playlists are no music left out: they are not counted.
  for (const char* list : {"set.m3u", "sub/old.PLS", "mix.xspf", "utf.m3u8"})
    ASSERT_TRUE(dj::test::writeFile(folder + "/" + list, "#EXTM3U\n"));
  const QByteArray bytes = bytesOf(mp3);
  // Qt's own removal leaves such a name behind.
  const QByteArray latin1 = QFile::encodeName(folder) + "/caf\xE9.mp3";
  const std::unique_ptr<const char, void (*)(const char*)> removed(
      latin1.constData(), [](const char* path) { ::unlink(path); });
  const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
  ::close(fd);

  ASSERT_TRUE(import(folder)) << m_events.join(" ").toStdString();
  EXPECT_EQ(
      m_said,
      QStringList{"Not imported from " + folder + ": caf" + QChar(QChar::ReplacementCharacter) +
                  ".mp3 (its name is not UTF-8; renamed, it can be imported); "
                  "empty.mp3 (it is empty); fast.wav (the decoder finds no audio in it); "
                  "and 1 more (all in the log); 2 .flac, 1 .opus: Orvato imports "
                  "mp3, ogg, aac, wav, aiff, aif, aifc, m4a and wma"});
  EXPECT_TRUE(db()->containsTrack(mp3));
  EXPECT_TRUE(db()->containsTrack(wav));
  EXPECT_FALSE(db()->containsTrack(folder + "/tags.mp3"));
  ASSERT_TRUE(waitUntil([&] {
    return dj::test::rowsOf(m_path, "SELECT count(*) FROM tracks") == QStringList{"2"};
  })) << dj::test::rowsOf(m_path, "SELECT absolutepath FROM tracks").join(",").toStdString();
}

// Each file is opened as a deck opens it before it becomes a track: one the
// decoder refuses or gets no sound from is named with the decoder's reason;
// one it plays keeps the decoder's length and, where the tag reader finds
// the file invalid, the decoder's texts.
TEST_F(ScanRefusals, AFileBecomesATrackOnlyAsADeckPlaysIt) {
  const QString fixtures = freshFolder("fixtures");
  const QString mp3 = dj::test::writeTagFixture(fixtures, "good", dj::test::kTagFixtures[0]);
  const QString m4a = dj::test::writeTagFixture(fixtures, "good", dj::test::kTagFixtures[4]);
  const QString ogg = dj::test::writeTagFixture(fixtures, "good", dj::test::kTagFixtures[5]);
  ASSERT_FALSE(mp3.isEmpty() || m4a.isEmpty() || ogg.isEmpty());
  const auto copyOf = [](const QString& source) {
    return [source](const QString& path) { return QFile::copy(source, path); };
  };
  const struct {
    const char* name;
    std::function<bool(const QString&)> make;
    QString refusal;    // empty: imported
    const char* title;  // the track's, once its tags are read
    double longest;     // its length at most
  } cases[] = {
      {"tags.mp3",
       [](const QString& path) { return dj::test::writeFile(path, dj::test::tagsWithoutAudio()); },
       "the decoder finds no audio in it", "", 0},
      {"cut.m4a",
       [&](const QString& path) {
         return dj::test::writeFile(path, bytesOf(m4a).left(QFileInfo(m4a).size() / 2));
       },
       "the decoder finds no audio in it", "", 0},
      {"noise.wma",
       [](const QString& path) { return dj::test::writeFile(path, QByteArray(4096, 'n')); },
       "the decoder finds no audio in it", "", 0},
      {"video.ogg",
       [&](const QString& path) {
         return copyOf(ogg)(path) && dj::test::putVideoStreamFirst(path);
       },
       "", "Night Drive", 2.1},
      // A VBR header claiming 31:27 in 8 KB, which decode to half a second.
      {"lie.mp3",
       [&](const QString& path) {
         return copyOf(mp3)(path) && dj::test::makeVbrHeaderLie(path, 1887.0, 8192);
       },
       "", "Night Drive", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = freshFolder(QString("case-") + c.name);
    const QString path = folder + "/" + c.name;
    ASSERT_TRUE(c.make(path));
    // A file a deck plays beside it, so that every import ends with a table.
    ASSERT_TRUE(QFile::copy(mp3, folder + "/good.mp3"));
    m_said.clear();
    ASSERT_TRUE(import(folder)) << m_events.join(" ").toStdString();
    if (!c.refusal.isEmpty()) {
      EXPECT_EQ(m_said, QStringList{"Not imported from " + folder + ": " + c.name + " (" +
                                    c.refusal + ")"});
      EXPECT_FALSE(db()->containsTrack(path));
      continue;
    }
    EXPECT_TRUE(m_said.isEmpty()) << m_said.join("\n").toStdString();
    const TrackPtr track = db()->getTrack(path);
    ASSERT_TRUE(track);
    EXPECT_TRUE(tagsRead(track));
    EXPECT_EQ(track->title(), c.title);
    EXPECT_GT(track->lengthSeconds(), 0.0);
    EXPECT_LE(track->lengthSeconds(), c.longest);
  }
}

// The decks' probe, counted by path: the program's own, on any thread.
QMutex g_probedMutex;
QMap<QString, int> g_probed;

bool countedProbe(const QString& path, dj::AudioMediaInfo& info, QString* unplayable) {
  {
    QMutexLocker lock(&g_probedMutex);
    ++g_probed[path];
  }
  const QString why = dj::audio::probeFileInfo(path, info);
  if (unplayable) *unplayable = why;
  return true;
}

// The walk opens each file as a deck does, and that one decode is all the
// import makes of it: where the tag reader needs the decoder (an AAC file
// behind an ID3v2 tag, an Ogg file the tag reader finds invalid, a VBR
// header that lies) it takes what the walk's probe found.
TEST_F(ScanRefusals, EachFileIsDecodedOnceOnItsWayIn) {
  const QString folder = freshFolder("once");
  QStringList paths;
  for (int kind = 0; kind < 8; ++kind)
    paths << dj::test::writeTagFixture(folder, QString("f%1").arg(kind),
                                       dj::test::kTagFixtures[kind]);
  ASSERT_FALSE(paths.contains(QString()));
  const QString ogg = paths[5], mp3 = paths[0];
  paths << folder + "/video.ogg" << folder + "/lie.mp3";
  ASSERT_TRUE(QFile::copy(ogg, paths[8]) && dj::test::putVideoStreamFirst(paths[8]));
  ASSERT_TRUE(QFile::copy(mp3, paths[9]) && dj::test::makeVbrHeaderLie(paths[9], 1887.0, 8192));
  {
    QMutexLocker lock(&g_probedMutex);
    g_probed.clear();
  }
  dj::audio::setDeckServices(
      [](const QList<dj::audio::AnalyzeRequest>& requests) -> dj::audio::AnalysisThread* {
        return new dj::audio::BassDetectBPMThread(requests);
      },
      countedProbe);

  const bool imported = import(folder);
  dj::audio::installDeckServices();
  ASSERT_TRUE(imported) << m_events.join(" ").toStdString();
  QMutexLocker lock(&g_probedMutex);
  for (const QString& path : paths) {
    EXPECT_TRUE(tagsRead(db()->getTrack(path))) << path.toStdString();
    EXPECT_EQ(g_probed.value(path), 1) << path.toStdString();
  }
}

// ffmpeg's run; false, with what it said, when it fails.
bool ffmpeg(const QStringList& arguments, QString* said) {
  QProcess run;
  run.start("ffmpeg", QStringList{"-v", "error", "-nostdin", "-y"} + arguments);
  const bool ok =
      run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
  *said = run.errorString() + ": " + QString::fromLocal8Bit(run.readAllStandardError());
  return ok;
}

// The container's length as ffprobe reads it: the audio stream's duration
// less its start, where the start is the encoder's delay; the file's
// duration where the stream has none.
double containerSeconds(const QString& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=duration,start_time:format=duration", "-of",
                          "default=noprint_wrappers=1", path});
  if (!probe.waitForFinished(30000)) return -1.0;
  // The stream's figures come first, then the file's duration.
  QMap<QString, double> values;
  for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> pair = line.trimmed().split('=');
    bool ok = false;
    const double value = pair.size() == 2 ? pair[1].toDouble(&ok) : 0.0;
    if (ok && !values.contains(pair[0])) values.insert(pair[0], value);
  }
  return values.value("duration") - std::max(0.0, values.value("start_time"));
}

// The bytes this process's reads returned so far (rchar of /proc/self/io).
qint64 bytesRead() {
  QFile io("/proc/self/io");
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

// A file of each kind a crate holds, 40 seconds cut from a longer encode as
// a crate's are, made by ffmpeg: the import stores the length its container
// gives, and reads of each file what a deck needs to play it (its header
// and first block), not all of it.
TEST_F(ScanRefusals, ATrackKeepsItsContainersLengthAndOnlyItsStartIsRead) {
  const QString sources = freshFolder("encodes");
  const QString folder = freshFolder("crate");
  const QString pcm = sources + "/source.wav";
  QString said;
  ASSERT_TRUE(
      ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=50:c=pink:a=0.25:r=44100", "-f", "lavfi", "-i",
              "sine=f=220:d=50:r=44100", "-filter_complex",
              "[0][1]amix=inputs=2,aformat=channel_layouts=stereo", "-c:a", "pcm_s16le", pcm},
             &said))
      << said.toStdString();
  const struct {
    const char* name;
    QStringList codec;
  } kinds[] = {
      {"cbr.mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}},
      {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},
      {"aac.m4a", {"-c:a", "aac", "-b:a", "192k"}},
      {"vorbis.ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
      {"pcm.wav", {"-c:a", "pcm_s16le"}},
      {"pcm.aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1", "-metadata", "title=Cut"}},
  };
  QStringList paths;
  for (const auto& kind : kinds) {
    const QString encoded = sources + "/" + kind.name;
    ASSERT_TRUE(ffmpeg(QStringList{"-i", pcm} + kind.codec + QStringList{encoded}, &said))
        << kind.name << ": " << said.toStdString();
    paths << folder + "/" + kind.name;
    QStringList cut{"-ss", "3.3", "-t", "40", "-i", encoded, "-c", "copy"};
    if (QString(kind.name).endsWith(".aiff")) cut += QStringList{"-write_id3v2", "1"};
    ASSERT_TRUE(ffmpeg(cut << paths.last(), &said)) << kind.name << ": " << said.toStdString();
  }
  const qint64 before = bytesRead();
  ASSERT_TRUE(import(folder)) << m_events.join(" ").toStdString();
  const qint64 read = bytesRead() - before;
  EXPECT_TRUE(m_said.isEmpty()) << m_said.join("\n").toStdString();
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    const TrackPtr track = db()->getTrack(path);
    ASSERT_TRUE(track);
    const double container = containerSeconds(path);
    ASSERT_GT(container, 39.0);
    // The stored text keeps six digits.
    EXPECT_NEAR(track->lengthSeconds(), container, 0.0015);
  }
  // Each file is 0.5 to 7 MB; a deck's look at one takes a few blocks.
  EXPECT_LT(read / paths.size(), 512 * 1024) << read << " bytes read";
}

// A deck that counted another length than the stored one, on its own
// thread: the track takes it, the library file gets it, and the table is
// told to show it.
TEST_F(ScanEvents, ALengthADeckCountedReplacesTheStoredOne) {
  const QString path = freshFolder("counted") + "/counted.mp3";
  ASSERT_TRUE(dj::test::writeFile(path, "x"));
  const TrackPtr track = dj::test::makeTrack(path, "Counted");
  track->setText(ColumnLength, "299.017");
  db()->insertTrack(path, track);
  db()->saveTracks({track});
  ASSERT_TRUE(waitUntil([&] {
    return dj::test::rowsOf(m_path, "SELECT length FROM tracks") == QStringList{"299.017"};
  })) << dj::test::rowsOf(m_path, "SELECT length FROM tracks").join(",").toStdString();
  QStringList shown;
  QObject::connect(db(), qOverload<QString, bool>(&YPlaylistDatabase::updateTracksTable), db(),
                   [&](const QString& changed, bool) { shown << changed; });

  std::thread deck([&] { db()->correctTrackLength(path, 300.0); });
  deck.join();
  EXPECT_DOUBLE_EQ(track->lengthSeconds(), 300.0);
  ASSERT_TRUE(waitUntil([&] {
    return dj::test::rowsOf(m_path, "SELECT length FROM tracks") == QStringList{"300"};
  })) << dj::test::rowsOf(m_path, "SELECT length FROM tracks").join(",").toStdString();
  ASSERT_TRUE(waitUntil([&] { return shown.contains(path); }));
  // The same length again changes nothing; an unknown file gets no record.
  shown.clear();
  db()->correctTrackLength(path, 300.0);
  db()->correctTrackLength(path + ".other", 12.0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_FALSE(db()->containsTrack(path + ".other"));
}

// Hard links of a few tagged files: 40 in each of 50 folders two levels
// deep, every fifth with its suffix in capitals; beside them files that
// are no music and a link to one of the folders.
QStringList makeLibraryTree(const QString& root, int folders, int perFolder) {
  const QString source = freshFolder("fixtures");
  QStringList fixtures;
  for (int kind : {0, 1, 5, 7})
    fixtures << dj::test::writeTagFixture(source, QString("f%1").arg(kind),
                                          dj::test::kTagFixtures[kind]);
  QStringList made;
  for (int f = 0; f < folders; ++f) {
    const QString folder = QString("%1/g%2/f%3").arg(root).arg(f / 5).arg(f % 5);
    QDir().mkpath(folder);
    dj::test::writeFile(folder + "/cover.jpg", "not music");
    dj::test::writeFile(folder + "/notes.txt", "not music");
    for (int n = 0; n < perFolder; ++n) {
      const QString fixture = fixtures[n % fixtures.size()];
      QString suffix = QFileInfo(fixture).suffix();
      if (n % 5 == 0) suffix = suffix.toUpper();
      const QString path = QString("%1/%2.%3").arg(folder).arg(n).arg(suffix);
      if (::link(QFile::encodeName(fixture).constData(), QFile::encodeName(path).constData()) == 0)
        made << path;
    }
  }
  QFile::link(root + "/g0", root + "/link-to-g0");
  return made;
}

TEST_F(ScanEvents, AFolderAndItsSubfolderRequestedMidScanAreStoredOnceAllWithTags) {
  const QString root = freshFolder("big");
  const QStringList files = makeLibraryTree(root, 50, 40);
  ASSERT_EQ(files.size(), 2000);
  // The same folder and a subfolder, requested again while the first walk
  // is under way: two walks, the whole tree and the subfolder.
  m_events.clear();
  db()->scanFolders(root, true);
  db()->scanFolders(root, true);
  db()->scanFolders(root + "/g3", true);
  const QString counts =
      "SELECT count(*), count(DISTINCT absolutepath), sum(tags_read) FROM tracks";
  ASSERT_TRUE(waitUntil([&] {
    return dj::test::rowsOf(m_path, counts) == QStringList{"2000|2000|2000"};
  })) << dj::test::rowsOf(m_path, counts).join(",").toStdString();
  for (const QString& path : files)
    ASSERT_TRUE(tagsRead(db()->getTrack(path))) << path.toStdString();
  EXPECT_EQ(db()->allTracks().size(), 2000);
  // Both walks done, and the tags they asked for.
  ASSERT_TRUE(waitUntil([&] {
    const qsizetype second = m_events.indexOf("finished", m_events.indexOf("finished") + 1);
    return second > 0 && m_events.indexOf("refresh", second) > second;
  })) << m_events.join(" ").toStdString();
  EXPECT_EQ(m_events.count("finished"), 2);

  // Again: nothing new, no tag read again.
  const int tagResults = m_tagResults;
  ASSERT_TRUE(import(root)) << m_events.join(" ").toStdString();
  EXPECT_EQ(m_tagResults, tagResults);
  EXPECT_EQ(db()->allTracks().size(), 2000);
  EXPECT_EQ(dj::test::rowsOf(m_path, counts), QStringList{"2000|2000|2000"});
}

TEST_F(ScanEvents, AnImportCutShortByAnUnloadIsCompletedByTheNextOne) {
  const QString root = freshFolder("halfway");
  const QStringList files = makeLibraryTree(root, 10, 40);
  ASSERT_EQ(files.size(), 400);
  bool counted = false;
  QObject::connect(db(), &YPlaylistDatabase::send_ui_action, db(),
                   [&](dj::UIActionEnum action, int, dj::control_value) {
                     if (action == dj::UI_update_tracks_indexes) counted = true;
                   });
  db()->scanFolders(root, true);
  ASSERT_TRUE(waitUntil([&] { return counted; }));
  db()->unloadDatabase(nullptr, nullptr);
  // What reached the file is whole: found files, each once.
  const QStringList stored = dj::test::rowsOf(m_path, "SELECT absolutepath FROM tracks");
  EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()).size(), stored.size());
  for (const QString& path : stored) EXPECT_TRUE(files.contains(path)) << path.toStdString();

  ASSERT_TRUE(db()->changeDatabase(m_path));
  db()->loadAllTracks(nullptr, nullptr);
  listen();
  ASSERT_TRUE(import(root)) << m_events.join(" ").toStdString();
  const QString counts =
      "SELECT count(*), count(DISTINCT absolutepath), sum(tags_read) FROM tracks";
  ASSERT_TRUE(waitUntil([&] {
    return dj::test::rowsOf(m_path, counts) == QStringList{"400|400|400"};
  })) << dj::test::rowsOf(m_path, counts).join(",").toStdString();
}

// The lost wake-up: the scan thread is held after its last empty check
// while a folder arrives; the library sees it running and does not start
// it, so only the restart on finished() walks the folder.
std::atomic<bool> g_scanHold{false};
QSemaphore g_scanHeld;
QSemaphore g_scanRelease;

void holdScanWhileLeaving(RestartableThread* thread) {
  if (!qobject_cast<SystemDirsThread*>(thread) || !g_scanHold.exchange(false)) return;
  g_scanHeld.release();
  g_scanRelease.acquire();
}

class ScanRestart : public dj::test::OpenLibraryTest {
 protected:
  void TearDown() override {
    RestartableThread::setLeavingHook(nullptr);
    OpenLibraryTest::TearDown();
  }
};

TEST_F(ScanRestart, AFolderArrivingWhileTheThreadLeavesIsWalked) {
  RestartableThread::setLeavingHook(&holdScanWhileLeaving);
  const QString root = freshFolder("restart");
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    const QString first = QString("%1/a%2/a.mp3").arg(root).arg(round);
    const QString second = QString("%1/b%2/b.mp3").arg(root).arg(round);
    ASSERT_TRUE(dj::test::writeFile(first, "x") && dj::test::writeFile(second, "x"));
    g_scanHold = true;
    db()->scanFolders(QFileInfo(first).path(), true);
    // Events go on meanwhile: the previous round's run may still be leaving.
    ASSERT_TRUE(waitUntil([] { return g_scanHeld.tryAcquire(1, 0); }, 10000));
    db()->scanFolders(QFileInfo(second).path(), true);
    g_scanRelease.release();
    ASSERT_TRUE(waitUntil([&] { return db()->containsTrack(first) && db()->containsTrack(second); },
                          10000));
  }
}

}  // namespace
