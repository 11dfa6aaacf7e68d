#include "tests/library/tagfixtures.h"

#include <QBuffer>
#include <QImage>

namespace dj::test {

const TagFixture kTagFixtures[8] = {
    {"mp3", "mp3", 3}, {"mp3", "mp3", 4}, {"aac", "aac", 4}, {"aiff", "aiff", 4},
    {"m4a", "m4a", 4}, {"ogg", "ogg", 4}, {"wma", "wma", 4}, {"wav16", "wav", 4},
};

AudioFileTags fixtureTags() {
  AudioFileTags tags;
  tags.fields = {{"title", "Night Drive"},
                 {"artist", "The Lamps"},
                 {"album", "Roads"},
                 {"genre", "Techno"},
                 {"date", "2019"},
                 {"comment", "warm-up"},
                 {"track", "7"},
                 {"composer", "A. Writer"},
                 {"album_artist", "Various"},
                 // FFmpeg's ASF muxer writes the year only under its own name.
                 {"WM/Year", "2019"}};
  return tags;
}

QString writeTagFixture(const QString& dir, const QString& name, const TagFixture& fixture,
                        const AudioFileTags& tags, double seconds) {
  const QString path = dir + "/" + name + "." + fixture.suffix;
  AudioFileTags versioned = tags;
  versioned.id3v2Version = fixture.id3v2Version;
  const int rate = 44100;
  const std::string error = writeAudioFile(path.toStdString(), fixture.kind, rate, 2,
                                           testSignal(int64_t(seconds * rate), 2, rate), versioned);
  return error.empty() ? path : QString();
}

QByteArray jpeg(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

}  // namespace dj::test
