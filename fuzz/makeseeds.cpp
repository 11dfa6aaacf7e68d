// Writes the binary seed files of the fuzz targets with the tests' own
// fixture writers: tagged files of every kind, audio files of every format,
// small pictures, a library file with a few tracks and skin files.
//
//   fuzz_make_seeds <fuzz/corpus folder>
//
// Each audio seed starts with the byte its target reads as the suffix.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdio>

#include "audio/records/deckrecords.h"
#include "fuzz/fuzzhome.h"
#include "library/track.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/tagfixtures.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/skin/model/dudozefixture.h"
#include "tests/skin/model/wholeskin.h"

namespace {

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as a failure too. QFile makes no folders, so the folder of the path must
// already exist.
bool writeSeed(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
  std::printf("%s %s (%lld bytes)\n", ok ? "wrote" : "FAILED", qPrintable(path), qlonglong(bytes.size()));
  return ok;
}

// The position found becomes the first byte of an audio seed, so the order of the table matters:
// "flac" is 8 among the tag suffixes but 4 among the sound suffixes. A suffix not in the table
// gives -1.
int suffixIndex(const char* const* suffixes, int count, const QString& suffix) {
  for (int i = 0; i < count; ++i)
    if (suffix == QLatin1String(suffixes[i])) return i;
  return -1;
}

// dudoze: the fixture skin, a flat one to resolve, and the values and
// shapes a reader must survive.
bool writeDudozeSeeds(const QString& out) {
  using dj::test::dudoze_document;
  QDir().mkpath(out);
  // The results are joined with &= rather than &&, so a seed that fails does not keep the later
  // ones from being written.
  bool ok = writeSeed(out + "/fixture.xml", dudoze_document(dj::test::fixture_body()));
  ok &= writeSeed(out + "/records.xml", dudoze_document(dj::test::fixture_records_body()));
  ok &= writeSeed(out + "/whole.xml", dudoze_document(dj::test::whole_skin_body(),
                                                      dj::test::whole_skin_root_attributes()));
  // All elements are siblings and name their panel by attribute instead of nesting. The visual
  // names p2 before p2 is declared, p2 itself names p1, and the logo names no panel at all.
  ok &= writeSeed(out + "/flat.xml", dudoze_document(R"(
 <panel id="p1" visible="no"><size width="100" height="100"/><pos x="0" y="0"/></panel>
 <button pannel="p1"><size width="10" height="10"/><pos x="10" y="10"/></button>
 <logo group="g1"><size width="10" height="10"/><pos x="500" y="500"/></logo>
 <slider group="g2" pannel="p1"><size width="10" height="10"/><pos x="20" y="20"/></slider>
 <visual pannel="p2"><size width="10" height="10"/><pos x="600" y="600"/></visual>
 <panel id="p2" group="g3" pannel="p1"><size width="50" height="50"/><pos x="0" y="0"/></panel>
)"));
  // Panels and logos share the id "a", and each id is used twice within its kind. The second panel
  // "a" also names itself as its panel, and the second group "g" names a panel that belongs to
  // "g".
  ok &= writeSeed(out + "/duplicates.xml", dudoze_document(R"(
 <panel id="a" group="g"><size width="9" height="9"/></panel><panel id="a" group="g" pannel="a"/>
 <group id="g"/><group id="g" pannel="a"/><logo id="a" pannel="a" group="g"/><logo id="a" pannel="a"/>
)"));
  QString nested;
  // Even depths open a group and odd depths a panel, 80 levels in all. The closing loop runs from
  // 79 down to 0, so the innermost panel closes first and the tags match.
  for (int depth = 0; depth < 80; ++depth) nested += depth % 2 ? "<panel id=\"p\">" : "<group>";
  for (int depth = 79; depth >= 0; --depth) nested += depth % 2 ? "</panel>" : "</group>";
  ok &= writeSeed(out + "/nested.xml", dudoze_document(nested));
  QString values;
  // Each value makes one panel that carries it in every attribute: empty, negative, the largest
  // signed 32-bit number, a number with a plus sign, a non-number and an upper-case word.
  for (const char* value : {"", "-1", "2147483647", "+999999999", "nan", "YES"})
    values += QString(R"( <panel id="%1" visible="%1" chann="%1" chan="%1" color="%1">)"
                      R"(<size width="%1" height="%1"/><pos x="%1" y="%1"/><down x="%1" y="%1"/>)"
                      R"(</panel>)"
                      "\n")
                  .arg(value);
  ok &= writeSeed(out + "/values.xml",
                  dudoze_document(values, R"(texture="texture.png" width="+999999999" )"
                                          R"(version="nan" height="2147483647" resizable="YES")"));
  const QString text(64 * 1024, u'w');
  // The title takes all 65536 characters, the group id only the first 1024.
  ok &= writeSeed(out + "/long-texts.xml",
                  dudoze_document(QString(R"( <group id="%1"/>)").arg(text.left(1024)),
                                  QString(R"(title="%1" texture="texture.png")").arg(text)));
  ok &=
      writeSeed(out + "/non-ascii.xml",
                dudoze_document(
                    QString::fromUtf8(" <panel id=\"ж\" color=\"#ff0000\"/>\n"),
                    QString::fromUtf8(R"(title="Noční – 夜" author="Zoë" texture="texture.png")")));
  // Entity a holds ten characters and each one from b to j refers ten times to the one before. So
  // b expands to 100 characters, c to 1000 and j to ten thousand million, from a file of under a
  // kilobyte.
  QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE DudoZE [\n <!ENTITY a \"aaaaaaaaaa\">\n";
  for (char level = 'b'; level <= 'j'; ++level) {
    bomb += QByteArray(" <!ENTITY ") + level + " \"";
    // The QByteArray makes + join text instead of moving a pointer, and the cast turns level - 1,
    // an int, back into a letter.
    for (int i = 0; i < 10; ++i) bomb += QByteArray("&") + char(level - 1) + ";";
    bomb += "\">\n";
  }
  bomb += "]>\n<skin title=\"&j;\"><group id=\"&j;\"/></skin>\n";
  ok &= writeSeed(out + "/entity-bomb.xml", bomb);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage exits with 2, which keeps it apart from 1, a seed that could not be made.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
    return 2;
  }
  const QString home = dj::fuzz::startApplication();
  const QString out = QString::fromLocal8Bit(argv[1]);
  bool ok = true;

  // track_tags: every tagged fixture, a tenth of a second long; the first
  // two also with a picture.
  static const char* const kTagSuffixes[] = {"mp3", "wav", "aiff", "aif", "ogg",
                                             "aac", "m4a", "wma", "flac"};
  for (int i = 0; i < int(std::size(dj::test::kTagFixtures)); ++i) {
    const auto& fixture = dj::test::kTagFixtures[i];
    // Fixtures are made in the temporary home, and only their bytes go to the corpus folder.
    const QString path = dj::test::writeTagFixture(home, QString("tags%1").arg(i), fixture,
                                                   dj::test::fixtureTags(), 0.1);
    if (path.isEmpty()) {
      ok = false;
      continue;
    }
    // Every m4a fixture gets the picture as well, wherever it stands in the table. It must be
    // added before the file is read into the seed below.
    if (i < 2 || QString(fixture.suffix) == "m4a")
      dj::test::addPicture(path, fixture.suffix, dj::test::jpeg(8, 8, Qt::red));
    const int index = suffixIndex(kTagSuffixes, int(std::size(kTagSuffixes)), fixture.suffix);
    // The number and tag version in the name keep fixtures with the same suffix from overwriting
    // each other.
    ok &= writeSeed(QString("%1/track_tags/%2-v%3.%4").arg(out).arg(i).arg(fixture.id3v2Version)
                        .arg(fixture.suffix),
                    char(index) + readFile(path));
  }

  // decoder: a tenth of a second of the test signal in every format.
  static const char* const kSoundSuffixes[] = {"mp3", "wav", "ogg", "m4a", "flac",
                                               "wma", "aac", "aif", "aiff", "opus"};
  // The kind selects what the fixture writer produces and names the seed; the suffix gives the
  // extension and the leading byte. So wav and wav16 make two seeds that both start with 1.
  const struct {
    const char* kind;
    const char* suffix;
    int channels;
  } sounds[] = {{"wav", "wav", 2},   {"wav16", "wav", 1}, {"aiff", "aiff", 2}, {"flac", "flac", 2},
                {"flac24", "flac", 1}, {"mp3", "mp3", 2},  {"ogg", "ogg", 2},   {"aac", "aac", 2},
                {"m4a", "m4a", 1},   {"wma", "wma", 2}};
  for (const auto& sound : sounds) {
    const std::string path = (home + "/sound." + sound.suffix).toStdString();
    const auto samples = dj::test::testSignal(4410, sound.channels, 44100);
    const std::string error = dj::test::writeAudioFile(path, sound.kind, 44100, sound.channels, samples);
    // A format that cannot be written is reported and left out, and the loop goes on to the
    // others.
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", sound.kind, error.c_str());
      ok = false;
      continue;
    }
    const int index = suffixIndex(kSoundSuffixes, int(std::size(kSoundSuffixes)), sound.suffix);
    ok &= writeSeed(QString("%1/decoder/%2.%3").arg(out, sound.kind, sound.suffix),
                    char(index) + readFile(QString::fromStdString(path)));
  }

  // wav_reader: the WAV kinds of the test signal (float as extensible, 16
  // and 24 bits), the bytes alone.
  const struct {
    const char* kind;
    int channels;
  } wavs[] = {{"wav", 2}, {"wav16", 1}, {"wav24", 2}};
  for (const auto& [kind, channels] : wavs) {
    // Each round reuses this path, so the file has to be read into its seed before the next round
    // writes it.
    const std::string path = (home + "/reader.wav").toStdString();
    const std::string error = dj::test::writeAudioFile(path, kind, 44100, channels,
                                                       dj::test::testSignal(4410, channels, 44100));
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", kind, error.c_str());
      ok = false;
      continue;
    }
    ok &= writeSeed(QString("%1/wav_reader/%2.wav").arg(out, kind),
                    readFile(QString::fromStdString(path)));
  }

  // cover_image: small pictures in the formats tags and folders carry.
  QImage picture(12, 10, QImage::Format_ARGB32);
  picture.fill(QColor(200, 40, 90, 180));
  for (const char* format : {"png", "bmp", "gif"}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A format that Qt cannot write, as GIF with its stock plugins, is passed over without
    // counting as a failure.
    if (picture.save(&buffer, format)) ok &= writeSeed(QString("%1/cover_image/small.%2").arg(out, format), bytes);
  }
  ok &= writeSeed(out + "/cover_image/small.jpg", dj::test::jpeg(12, 10, Qt::blue));

  // library_file: a fresh library, then one with three tracks and cues.
  for (int tracks : {0, 3}) {
    // Unloading ends the library object; each round takes a new one.
    auto* db = dj::dbase::YPlaylistDatabase::instance();
    const QString path = QString("%1/library%2.db").arg(home).arg(tracks);
    // Leaves an empty file at the path, cutting off old content. SQLite accepts an empty file as
    // an empty database.
    QFile(path).open(QIODevice::WriteOnly);
    if (!db->changeDatabase(path)) {
      ok = false;
      continue;
    }
    for (int i = 0; i < tracks; ++i) {
      using namespace dj::dbase;
      TrackPtr track(new Track(false));
      const QString file = QString("/music/set/track %1.mp3").arg(i);
      // Path, folder and file name are set separately and have to agree. No audio file is written
      // at these paths.
      track->setText(ColumnAbsolutePath, file);
      track->setText(ColumnFilePath, "/music/set");
      track->setText(ColumnFileName, QString("track %1.mp3").arg(i));
      track->setText(ColumnFileType, "mp3");
      track->setText(ColumnTitle, QString("Title %1").arg(i));
      track->setText(ColumnArtist, "Artist");
      // Tracks 0 and 2 are Techno and track 1 is House, so the seed holds more than one genre.
      track->setText(ColumnGenre, i % 2 ? "House" : "Techno");
      track->setText(ColumnBpm, "124");
      track->setText(ColumnLength, "300");
      dj::AudioCue cue;
      // The cue carries the path of its track as the key.
      cue.key = file;
      cue.index = 1;
      cue.time = 12.5;
      // The frame matches the time at 44100 frames a second: 12.5 * 44100 = 551250.
      cue.frame = 551250;
      cue.name = "Drop";
      track->setCue(cue);
      ok &= db->saveTrack(track);
    }
    // Comes before the file is read, because an open SQLite database can still hold changes
    // outside its main file.
    db->unloadDatabase(nullptr, nullptr);
    ok &= writeSeed(QString("%1/library_file/library-%2-tracks.db").arg(out).arg(tracks), readFile(path));
  }
  ok &= writeDudozeSeeds(out + "/dudoze");
  return ok ? 0 : 1;
}
