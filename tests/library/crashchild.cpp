// Saves tracks into a library file until it is killed. Prints "ready" once
// the file is open, then the number of every track whose save returned.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "library/yplaylistdatabase.h"

using namespace dj::dbase;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  YPlaylistDatabase* db = YPlaylistDatabase::instance();
  if (!db->changeDatabase(QString::fromLocal8Bit(argv[1]))) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  for (long n = std::atol(argv[2]);; ++n) {
    const QString path = QString("/crash/%1.mp3").arg(n);
    TrackPtr track(new Track(false));
    track->setText(ColumnAbsolutePath, path);
    track->setText(ColumnTitle, QString("Track %1").arg(n));
    track->setText(ColumnBpm, "125");
    track->setText(ColumnLength, "300");
    track->setBeats({0.25 + (n % 7) * 0.01});
    for (int cue = 1; cue <= 3; ++cue) {
      dj::AudioCue point;
      point.index = cue;
      point.time = cue * 10.5;
      point.name = QString("cue %1").arg(cue);
      track->setCue(point);
    }
    if (!db->saveTrack(track)) return 4;
    std::printf("%ld\n", n);
    std::fflush(stdout);
  }
}
