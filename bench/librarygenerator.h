#pragma once

// The library the benchmarks read: 100,000 tracks written straight into a
// library file, each with one beat row and three cue points.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>

#include "library/yplaylistdatabase.h"

namespace dj::bench {

constexpr int kTracks = 100000;

inline QString trackPath(int n) {
  return QString("/home/dj/Music/Artist %1/Album %2/%3 - Song title number %3.mp3")
      .arg(n % 997)
      .arg(n % 113)
      .arg(n);
}

// Fills the file's tables directly, in one transaction.
inline void generateLibrary(const QString& path) {
  using dj::dbase::YPlaylistDatabase;
  YPlaylistDatabase::instance()->changeDatabase(path);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "generator");
    db.setDatabaseName(path);
    db.open();
    QSqlQuery query(db);
    query.exec("BEGIN");
    QSqlQuery track(db), beat(db), cue(db);
    track.prepare(
        "INSERT INTO tracks (album, albumartist, artist, bitrate, comment, composer, title, bpm, "
        "max_val_gain, tracknumber, drive, filepath, filename, absolutepath, filetype, key, genre, "
        "filesize, length, rating, filedate, year, playcount, first_played, last_played, "
        "first_seen, tags_read) VALUES (:album, :albumartist, :artist, 320, 'A comment', "
        "'Composer', :title, :bpm, -7.5, 3, '/h', :filepath, :filename, :path, 'mp3', 5, "
        "'House', 9876543, 245.5, 3, 'Sat Mar 2 10:11:12 2024', 2019, 4, "
        "'Sat Mar 2 10:11:12 2024', 'Sun Mar 3 10:11:12 2024', 'Fri Mar 1 10:11:12 2024', 1)");
    beat.prepare(
        "INSERT INTO trackBeats (trackId, beatpos, timesignature, bpmoffset) VALUES (:path, "
        "0.125, 4, 0)");
    cue.prepare(
        "INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos) VALUES (:path, :name, :n, "
        ":pos)");
    for (int n = 0; n < kTracks; ++n) {
      const QString path = trackPath(n);
      track.bindValue(":album", QString("Album %1").arg(n % 113));
      track.bindValue(":albumartist", QString("Artist %1").arg(n % 997));
      track.bindValue(":artist", QString("Artist %1").arg(n % 997));
      track.bindValue(":title", QString("Song title number %1").arg(n));
      track.bindValue(":bpm", 120.0 + n % 20);
      track.bindValue(":filepath", path.section('/', 0, -2));
      track.bindValue(":filename", path.section('/', -1));
      track.bindValue(":path", path);
      track.exec();
      beat.bindValue(":path", path);
      beat.exec();
      for (int c = 1; c <= 3; ++c) {
        cue.bindValue(":path", path);
        cue.bindValue(":name", QString("Cue %1").arg(c));
        cue.bindValue(":n", c);
        cue.bindValue(":pos", c * 30.25);
        cue.exec();
      }
    }
    query.exec("COMMIT");
    query.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.close();
  }
  QSqlDatabase::removeDatabase("generator");
}

// main() of a benchmark over the generated library. "--generate <file>"
// writes the library and exits, so the measurements run in a process whose
// memory the generation did not touch, as at a start of the program.
// Otherwise: a temporary home, the library written by that child, then the
// benchmarks under an `App` (offscreen when it is a GUI application).
// `path` and `home` are set to the library file and the home folder.
template <class App>
int benchMain(int argc, char** argv, QString& path, QString* home = nullptr) {
  using dj::dbase::YPlaylistDatabase;
  if (argc == 3 && qstrcmp(argv[1], "--generate") == 0) {
    QCoreApplication app(argc, argv);
    generateLibrary(QString::fromLocal8Bit(argv[2]));
    YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
    return 0;
  }
  QTemporaryDir folder(QDir::tempPath() + "/orvato-bench-XXXXXX");
  if (home) *home = folder.path();
  setenv("HOME", folder.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (folder.path() + "/.config").toLocal8Bit().constData(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QDir().mkpath(folder.path() + "/Documents");
  App app(argc, argv);
  path = folder.path() + "/bench.db";
  QFile(path).open(QIODevice::WriteOnly);
  if (QProcess::execute(QCoreApplication::applicationFilePath(), {"--generate", path}) != 0)
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  YPlaylistDatabase::instance()->unloadDatabase(nullptr, nullptr);
  return 0;
}

}  // namespace dj::bench
