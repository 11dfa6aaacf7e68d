/*
 * Makes small audio files with known tags, and damaged or unusual variants of them, for tests that
 * read tags. A fixture is first written through writeAudioFile; the other functions then change
 * that file in place through TagLib or by editing its bytes. The byte editors load the whole file,
 * check for the marker they need and write it back, so they return false when the marker is
 * missing. tagsWithoutAudio and jpeg need no file and return bytes. No state is shared apart from
 * the constant fixture table.
 */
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

// Tests pick entries by position, so the order matters. Entries 0 and 1 differ only in the ID3v2
// version, and the last one has an encoder kind, "wav16", that is not its suffix.
const TagFixture kTagFixtures[8] = {
    {"mp3", "mp3", 3}, {"mp3", "mp3", 4}, {"aac", "aac", 4}, {"aiff", "aiff", 4},
    {"m4a", "m4a", 4}, {"ogg", "ogg", 4}, {"wma", "wma", 4}, {"wav16", "wav", 4},
};

// Tests compare these texts literally, so a change here must be matched in their expectations.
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

// The fixture's ID3v2 version replaces whatever the caller's tags carry. The length is turned into
// whole frames: 2.0 s at 44100 Hz asks for 88200 stereo frames.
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

// The suffix chooses the container, and one that matches no branch is handled as WMA. Frames and
// pictures made with new belong to the tag once added, so they must not be deleted here.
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
    // The second argument turns off reading of the audio properties, which are not needed to
    // change a tag.
    TagLib::MPEG::File f(name.constData(), false);
    // Passing true creates the ID3v2 tag when the file has none, so the pointer can be used
    // directly.
    f.ID3v2Tag(true)->addFrame(apic());
    // Other tags in the file are left as they are and nothing is copied between them. The tag is
    // saved as ID3v2.4, even where the fixture was written as 2.3.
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
    // The item holds a list of covers, so setting it replaces any covers the file had.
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

namespace {

// Writes the lowest `bytes` bytes, highest first: bigEndian(16, 3) gives 00 00 10. Higher bits
// that do not fit are dropped.
QByteArray bigEndian(quint32 value, int bytes) {
  QByteArray out;
  for (int i = bytes - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
  return out;
}

// A file that cannot be opened reads as empty, which the callers' marker checks then turn down.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Ogg's page checksum: CRC-32, polynomial 0x04C11DB7, not reflected.
quint32 oggCrc(const QByteArray& page) {
  // The register starts at zero and is not inverted at the end, so a zlib-style CRC-32 cannot
  // stand in for it. The page's checksum field must be zero while this runs.
  quint32 crc = 0;
  for (char c : page) {
    crc ^= quint32(uchar(c)) << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

}  // namespace

// The text is one encoding byte and nine characters, 10 bytes; with its 10-byte frame header and
// 256 bytes of padding that makes 276. The tag header stores this size with seven bits a byte, so
// 276 becomes 00 00 02 14, while a version 2.3 frame size is a plain big-endian number.
QByteArray tagsWithoutAudio() {
  const QByteArray text = QByteArray(1, '\0') + "Only Tags";
  const QByteArray frames = "TIT2" + bigEndian(quint32(text.size()), 4) + QByteArray(2, '\0') +
                            text + QByteArray(256, '\0');
  const quint32 size = quint32(frames.size());
  QByteArray syncsafe;
  for (int shift : {21, 14, 7, 0}) syncsafe += char((size >> shift) & 0x7F);
  // The length is given because the literal holds zero bytes, at which a plain conversion would
  // stop.
  return QByteArray("ID3\x03\x00\x00", 6) + syncsafe + frames;
}

// Changes only the frame count in the header and then cuts the file. A claim of 600 s is stored as
// 600 * 44100 / 1152 = 22968 frames, the fraction being dropped.
bool makeVbrHeaderLie(const QString& path, double claimedSeconds, qint64 bytes) {
  QByteArray file = readAll(path);
  qsizetype at = file.indexOf("Xing");
  if (at < 0) at = file.indexOf("Info");
  // Twelve bytes are needed from the marker on: the marker itself, the flags and the frame count,
  // four each.
  if (at < 0 || file.size() < at + 12) return false;
  const quint32 flags = quint32(uchar(file[at + 4])) << 24 | quint32(uchar(file[at + 5])) << 16 |
                        quint32(uchar(file[at + 6])) << 8 | quint32(uchar(file[at + 7]));
  // The lowest flag says that a frame count follows. Without it, the bytes at offset 8 mean
  // something else and must not be overwritten.
  if (!(flags & 1)) return false;
  // MPEG-1 layer III at 44.1 kHz: 1152 frames a frame.
  file.replace(at + 8, 4, bigEndian(quint32(claimedSeconds * 44100.0 / 1152.0), 4));
  file.truncate(bytes);
  return writeAll(path, file);
}

bool putVideoStreamFirst(const QString& path) {
  const QByteArray file = readAll(path);
  // An Ogg page header has 27 bytes and then its segment table, so 28 bytes cover the serial
  // number read below.
  if (file.size() < 28 || !file.startsWith("OggS")) return false;
  // Theora's identification header: version 3.2.1, 16x16 pixels, 25 frames
  // a second.
  const QByteArray header = QByteArray("\x80theora\x03\x02\x01", 10) + bigEndian(1, 2) +
                            bigEndian(1, 2) + bigEndian(16, 3) + bigEndian(16, 3) +
                            QByteArray(2, '\0') + bigEndian(25, 4) + bigEndian(1, 4) +
                            bigEndian(1, 3) + bigEndian(1, 3) + QByteArray(1, '\0') +
                            bigEndian(0, 3) + bigEndian(6 << 5, 2);
  // The serial number is stored lowest byte first. The new stream takes the next number, which
  // differs from the first stream's even when it wraps to zero.
  const quint32 serial = quint32(uchar(file[14])) | quint32(uchar(file[15])) << 8 |
                         quint32(uchar(file[16])) << 16 | quint32(uchar(file[17])) << 24;
  QByteArray page = QByteArray("OggS\0\x02", 6) + QByteArray(8, '\0');
  for (int i = 0; i < 4; ++i) page += char(((serial + 1) >> (8 * i)) & 0xFF);
  page += QByteArray(8, '\0');  // page number 0, checksum
  page += char(1);
  // The header is 42 bytes long. Below 255, one segment is enough and its length fits in this
  // single byte.
  page += char(header.size());
  page += header;
  // Computed while the checksum field at bytes 22 to 25 is still zero, then stored there lowest
  // byte first. Any later change to the page would make it invalid.
  const quint32 crc = oggCrc(page);
  for (int i = 0; i < 4; ++i) page[22 + i] = char((crc >> (8 * i)) & 0xFF);
  return writeAll(path, page + file);
}

// JPEG is lossy, so the decoded pixels may differ slightly from `colour`.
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
