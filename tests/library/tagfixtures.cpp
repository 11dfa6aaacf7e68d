#include "tests/library/tagfixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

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

bool addPicture(const QString& path, const QString& suffix, const QByteArray& jpeg) {
  const QByteArray name = QFile::encodeName(path);
  const TagLib::ByteVector data(jpeg.constData(), unsigned(jpeg.size()));
  const auto apic = [&] {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/jpeg");
    frame->setPicture(data);
    return frame;
  };
  if (suffix == "mp3" || suffix == "aac") {
    TagLib::MPEG::File f(name.constData(), false);
    f.ID3v2Tag(true)->addFrame(apic());
    return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                  TagLib::File::DoNotDuplicate);
  }
  if (suffix == "wav") {
    TagLib::RIFF::WAV::File f(name.constData(), false);
    f.ID3v2Tag()->addFrame(apic());
    return f.save();
  }
  if (suffix == "aiff") {
    TagLib::RIFF::AIFF::File f(name.constData(), false);
    f.tag()->addFrame(apic());
    return f.save();
  }
  if (suffix == "m4a") {
    TagLib::MP4::File f(name.constData(), false);
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, data));
    f.tag()->setItem("covr", covers);
    return f.save();
  }
  if (suffix == "ogg") {
    TagLib::Ogg::Vorbis::File f(name.constData(), false);
    auto* picture = new TagLib::FLAC::Picture;
    picture->setMimeType("image/jpeg");
    picture->setData(data);
    f.tag()->addPicture(picture);
    return f.save();
  }
  TagLib::ASF::File f(name.constData(), false);
  TagLib::ASF::Picture picture;
  picture.setMimeType("image/jpeg");
  picture.setPicture(data);
  f.tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
  return f.save();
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
