// tags: what the tag reader makes of audio files, and writing their tags.
//
//   tags FILE...
//   tags --set Column=Value... FILE
//
// One tab-separated line per file: path, title, artist, album, genre, year,
// comment, track number, composer, album artist, BPM, length in seconds,
// bit rate (kbit/s), sample rate (Hz), the cover's size as WxH or "-".
// Columns are the library's column titles ("Title", "Album Artist", "Bpm").
// --set keeps the texts it does not name and prints the file afterwards;
// the exit code is 1 when the write failed.

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "audio/deck/bassstream.h"
#include "library/track.h"
#include "library/tracktagio.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/fatalsignals.h"

namespace {

QString field(QString text) {
  for (QChar& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

void print(const QString& path) {
  dj::AudioMediaInfo info;
  dj::dbase::TrackTagIO io;
  io.readTrackTags(path, info, false);
  dj::AudioMediaInfo cover;
  io.readTrackTags(path, cover, true);
  const QStringList columns = {
      path,
      field(info.title),
      field(info.artist),
      field(info.album),
      field(info.genre),
      field(info.year),
      field(info.comment),
      field(info.trackNumber),
      field(info.composer),
      field(info.albumArtist),
      QString::number(info.bpm),
      QString::number(info.lengthSeconds, 'f', 3),
      QString::number(info.bitrate),
      QString::number(info.sampleRate),
      cover.cover.isNull()
          ? QStringLiteral("-")
          : QStringLiteral("%1x%2").arg(cover.cover.width()).arg(cover.cover.height())};
  std::printf("%s\n", columns.join('\t').toUtf8().constData());
}

int usage() {
  std::fprintf(stderr, "usage: tags FILE...\n       tags --set Column=Value... FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) return usage();
  if (!dj::snd::bindLinkedModules())
    std::fprintf(stderr, "tags: no sound layer, lengths only from the tags\n");
  dj::audio::installDeckServices();
  if (args.first() != QLatin1String("--set")) {
    for (const QString& path : args) print(path);
    return 0;
  }
  args.removeFirst();
  if (args.size() < 2) return usage();
  const QString path = args.takeLast();
  dj::AudioMediaInfo info;
  dj::dbase::TrackTagIO io;
  io.readTrackTags(path, info, false);
  using namespace dj::dbase;
  QVector<QString> texts(TrackColumnCount);
  texts[ColumnTitle] = info.title;
  texts[ColumnArtist] = info.artist;
  texts[ColumnAlbum] = info.album;
  texts[ColumnGenre] = info.genre;
  texts[ColumnComment] = info.comment;
  texts[ColumnYear] = info.year;
  texts[ColumnTracknumber] = info.trackNumber;
  texts[ColumnComposer] = info.composer;
  texts[ColumnAlbumArtist] = info.albumArtist;
  texts[ColumnBpm] = info.bpm > 0.0f ? QString::number(info.bpm) : QString();
  for (const QString& assignment : args) {
    const int eq = assignment.indexOf('=');
    const int column = eq > 0 ? int(trackColumnNames().indexOf(assignment.left(eq))) : -1;
    if (column < 0) {
      std::fprintf(stderr, "tags: unknown column in \"%s\"\n", assignment.toUtf8().constData());
      return 2;
    }
    texts[column] = assignment.mid(eq + 1);
  }
  const bool written = io.writeTrackTags(path, texts);
  if (!written) std::fprintf(stderr, "tags: %s was not written\n", path.toUtf8().constData());
  print(path);
  return written ? 0 : 1;
}
