#include "library/tracktagio.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "app/textformat.h"
#include "audio/records/deckservices.h"
#include "library/cappedimage.h"
#include "library/supportedfiles.h"
#include "library/track.h"

namespace dj::dbase {

namespace {

using TagLib::AudioProperties;

constexpr auto kAverage = AudioProperties::Average;
// Writing holds the whole file in memory twice; larger files are refused.
constexpr qint64 kMaxWriteBytes = qint64(1) << 30;
const char* const kMp4Composer = "\251wrt";

QString toQString(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)); }

TagLib::String toTagString(const QString& text) {
  return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// "." is the decimal point whatever the locale; what is no finite number is 0.
float parseBpm(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? float(value) : 0.0f;
}

QString number(unsigned value) { return QString::number(value); }

QImage pictureOf(const TagLib::ByteVector& bytes) {
  return CappedImage::decode(QByteArray(bytes.data(), int(bytes.size())));
}

QString joined(const TagLib::StringList& list) {
  QStringList parts;
  for (const TagLib::String& s : list) parts << toQString(s);
  return parts.join(QStringLiteral(", "));
}

// The first byte after a leading ID3v2 tag, 0 when there is none.
unsigned audioStart(const TagLib::ByteVector& bytes) {
  if (bytes.size() < 10 || !bytes.startsWith("ID3")) return 0;
  const auto b = [&](unsigned i) { return unsigned(uchar(bytes[i])); };
  const unsigned size =
      (b(6) & 0x7F) << 21 | (b(7) & 0x7F) << 14 | (b(8) & 0x7F) << 7 | (b(9) & 0x7F);
  return 10 + size + ((b(5) & 0x10) ? 10 : 0);
}

bool isMp4Container(const TagLib::ByteVector& bytes) {
  return bytes.size() >= 8 && bytes.mid(4, 4) == "ftyp";
}

bool isAdts(const TagLib::ByteVector& bytes) {
  const unsigned at = audioStart(bytes);
  return bytes.size() > at + 1 && uchar(bytes[at]) == 0xFF && (uchar(bytes[at + 1]) & 0xF6) == 0xF0;
}

// The tag library trusts an ASF header's counts: a few kilobytes that
// promise thousands of objects, each with 65,535 attributes, or an object
// larger than the file, kept it busy for seconds and took half a gigabyte.
// A header is handed to it only when every object it walks fits inside the
// header, which fits inside the file, and every count fits in its object.
bool asfHeaderIsSound(const uchar* data, quint64 size) {
  static const uchar kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  static const uchar kContent[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                     0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
  static const uchar kExtension[16] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                       0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  static const uchar kMetadata[16] = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                                      0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
  static const uchar kLibrary[16] = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                     0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};
  const auto le = [&](quint64 at, int bytes) {
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | data[at + quint64(i)];
    return v;
  };
  const auto is = [&](quint64 at, const uchar* guid) {
    return std::memcmp(data + at, guid, 16) == 0;
  };
  // Walks `count` objects (or, with count 0, objects until `end`) from `at`.
  const auto objectsFit = [&](quint64 at, quint64 end, quint64 count, auto&& inner) {
    for (quint64 i = 0; count == 0 ? at < end : i < count; ++i) {
      if (end - at < 24) return false;
      const quint64 objectSize = le(at + 16, 8);
      if (objectSize < 24 || objectSize > end - at) return false;
      if (!inner(at, objectSize)) return false;
      at += objectSize;
    }
    return true;
  };
  // Attribute records: a 16-bit count after the object's 24 bytes, each
  // record at least `least` bytes.
  const auto countFits = [&](quint64 at, quint64 objectSize, quint64 least) {
    return objectSize >= 26 && le(at + 24, 2) * least <= objectSize - 26;
  };
  if (size < 30 || !is(0, kHeader)) return true;  // not ASF: the library says so itself
  const quint64 headerSize = le(16, 8);
  if (headerSize < 30 || headerSize > size) return false;
  return objectsFit(30, headerSize, le(24, 4), [&](quint64 at, quint64 objectSize) {
    if (is(at, kContent)) return countFits(at, objectSize, 6);
    if (!is(at, kExtension)) return true;
    if (objectSize < 46) return false;
    const quint64 dataSize = le(at + 42, 4);
    if (dataSize > objectSize - 46) return false;
    return objectsFit(at + 46, at + 46 + dataSize, 0, [&](quint64 in, quint64 innerSize) {
      if (is(in, kMetadata) || is(in, kLibrary)) return countFits(in, innerSize, 12);
      return true;
    });
  });
}

// The file's ASF header, read up to its stated size.
bool asfFileIsSound(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;  // the library reports it
  const QByteArray head = file.read(30);
  if (head.size() < 30) return true;
  quint64 headerSize = 0;
  for (int i = 7; i >= 0; --i) headerSize = headerSize << 8 | uchar(head[16 + i]);
  if (headerSize > quint64(file.size())) return false;
  const QByteArray header = head + file.read(qint64(headerSize) - 30);
  return asfHeaderIsSound(reinterpret_cast<const uchar*>(header.constData()),
                          quint64(header.size()));
}

struct TagTexts {
  QString title, artist, album, genre, comment, bpm, albumArtist, composer;
  unsigned year = 0, track = 0;
};

unsigned wholeNumber(const QString& text) {
  bool ok = false;
  const unsigned value = text.trimmed().toUInt(&ok, 10);
  return ok ? value : 0;
}

void setCommonFields(TagLib::Tag* tag, const TagTexts& t) {
  tag->setTitle(toTagString(t.title));
  tag->setArtist(toTagString(t.artist));
  tag->setAlbum(toTagString(t.album));
  tag->setGenre(toTagString(t.genre));
  tag->setComment(toTagString(t.comment));
  tag->setYear(t.year);
  tag->setTrack(t.track);
}

}  // namespace

int TrackTagIO::kindOfPath(const QString& path) {
  const QString name = path.section(QLatin1Char('/'), -1);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return -1;
  const QString suffix = name.mid(dot + 1).toLower();
  if (suffix.isEmpty()) return -1;
  const int kind = int(supportedExtensions().indexOf(suffix));
  return kind < KindCount ? kind : -1;
}

// ---------------------------------------------------------------------------
// Reading

bool TrackTagIO::readTrackTags(const QString& path, AudioMediaInfo& info, bool readCover) {
  m_readCover = readCover;
  info.path = path;
  info.fileName = path.section(QLatin1Char('/'), -1);
  const QByteArray name = QFile::encodeName(path);
  switch (kindOfPath(path)) {
    case Mp3:
      readMpeg(name, path, info);
      break;
    case Ogg:
      readOgg(name, path, info);
      break;
    case Aac:
      readAac(name, path, info);
      break;
    case Wav:
      readWav(name, path, info);
      break;
    case Aiff:
    case Aif:
    case Aifc:
      readAiff(name, path, info);
      break;
    case M4a:
      readMp4(name, path, info);
      break;
    case Wma:
      readAsf(name, path, info);
      break;
    default:
      // No reader of tags: the decoder's texts are not taken either.
      m_streamOnly = true;
      if (!m_readCover) readStreamInfo(nullptr, path, info);
      m_streamOnly = false;
      break;
  }
  if (!(info.bpm >= 40.0f && info.bpm <= 300.0f)) info.bpm = 0.0f;
  return true;
}

bool TrackTagIO::readTrackTags(const QString& path, AudioMediaInfo& info,
                               const AudioMediaInfo& decoded) {
  m_decoded = &decoded;
  readTrackTags(path, info, false);
  m_decoded = nullptr;
  return true;
}

void TrackTagIO::readStreamInfo(TagLib::File* file, const QString& path, AudioMediaInfo& info) {
  const bool valid = file && file->isValid();
  const AudioProperties* properties = valid ? file->audioProperties() : nullptr;
  if (properties && properties->lengthInMilliseconds() > 0 && properties->sampleRate() > 0) {
    const double seconds = properties->lengthInMilliseconds() / 1000.0;
    // A header's claim the file cannot hold at its bit rate (a VBR header
    // counting frames the file does not have) is not taken: the decoder
    // counts them. The lowest bit rate of the codecs taken is 8 kbit/s; the
    // margin lets a variable rate stray from the one its header gives.
    const double kbps = std::max(double(properties->bitrate()), 8.0);
    if (seconds * kbps * 125.0 <= 2.0 * double(file->length())) {
      info.lengthSeconds = seconds;
      info.bitrate = double(int(double(file->length()) / (125.0 * seconds) + 0.5));
      info.sampleRate = float(properties->sampleRate());
      return;
    }
  }
  // The decks' probe, where the program installed it, unless the caller
  // has made it already.
  AudioMediaInfo decoded = m_decoded ? *m_decoded : info;
  QString unplayable;
  if (!m_decoded && (!audio::probeFileStream(path, decoded, &unplayable) || !unplayable.isEmpty()))
    return;
  info.lengthSeconds = decoded.lengthSeconds;
  info.bitrate = decoded.bitrate;
  info.sampleRate = decoded.sampleRate;
  // A file the tag reader finds invalid (an Ogg file whose first stream is
  // a video) may still play: its texts are then the decoder's.
  if (valid || m_streamOnly) return;
  if (info.title.isEmpty()) info.title = decoded.title;
  if (info.artist.isEmpty()) info.artist = decoded.artist;
  if (info.album.isEmpty()) info.album = decoded.album;
}

void TrackTagIO::readMpeg(const QByteArray& name, const QString& path, AudioMediaInfo& info) {
  TagLib::MPEG::File file(name.constData(), TagLib::ID3v2::FrameFactory::instance(), !m_readCover,
                          kAverage);
  if (file.isValid()) {
    TagLib::ID3v2::Tag* v2 = file.ID3v2Tag(false);
    TagLib::ID3v1::Tag* v1 = file.ID3v1Tag(false);
    const bool hasV2 = readMpegId3v2Tags(v2, info);
    // An ID3v2 tag without any of the common texts (only a picture, say)
    // still leaves them to the ID3v1 tag.
    if (!hasV2 || v2->isEmpty()) readMpegId3v1Tags(v1, info);
  }
  if (!m_readCover) readStreamInfo(&file, path, info);
}

void TrackTagIO::readWav(const QByteArray& name, const QString& path, AudioMediaInfo& info) {
  TagLib::RIFF::WAV::File file(name.constData(), !m_readCover, kAverage);
  if (file.isValid()) {
    TagLib::ID3v2::Tag* tag = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
    if (m_readCover) {
      // Only the picture: the cover lookup asks for nothing else.
      if (tag && !tag->frameList().isEmpty()) {
        const TagLib::ID3v2::FrameList& pictures = tag->frameList("APIC");
        auto* frame = pictures.isEmpty()
                          ? nullptr
                          : dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
        info.cover = frame ? pictureOf(frame->picture()) : QImage();
      }
    } else if (!readMpegId3v2Tags(tag, info) && file.hasInfoTag()) {
      readWavInfoTags(file.InfoTag(), info);
    }
  }
  if (!m_readCover) readStreamInfo(&file, path, info);
}

void TrackTagIO::readAiff(const QByteArray& name, const QString& path, AudioMediaInfo& info) {
  TagLib::RIFF::AIFF::File file(name.constData(), !m_readCover, kAverage);
  if (file.isValid() && file.hasID3v2Tag()) readMpegId3v2Tags(file.tag(), info);
  if (!m_readCover) readStreamInfo(&file, path, info);
}

void TrackTagIO::readOgg(const QByteArray& name, const QString& path, AudioMediaInfo& info) {
  std::unique_ptr<TagLib::File> file;
  TagLib::Ogg::XiphComment* tag = nullptr;
  if (auto vorbis =
          std::make_unique<TagLib::Ogg::Vorbis::File>(name.constData(), !m_readCover, kAverage);
      vorbis->isValid()) {
    tag = vorbis->tag();
    file = std::move(vorbis);
  } else if (auto opus = std::make_unique<TagLib::Ogg::Opus::File>(name.constData(), !m_readCover,
                                                                   kAverage);
             opus->isValid()) {
    tag = opus->tag();
    file = std::move(opus);
  } else if (auto flac = std::make_unique<TagLib::Ogg::FLAC::File>(name.constData(), !m_readCover,
                                                                   kAverage);
             flac->isValid()) {
    tag = flac->tag();
    file = std::move(flac);
  }
  readXiphTags(tag, info);
  if (!m_readCover) readStreamInfo(file.get(), path, info);
}

void TrackTagIO::readAac(const QByteArray& name, const QString& path, AudioMediaInfo& info) {
  // The MPEG class finds the ID3v2 tag in front of ADTS frames; it knows no
  // ADTS frames, so it is asked for no audio properties.
  {
    TagLib::MPEG::File file(name.constData(), TagLib::ID3v2::FrameFactory::instance(), false);
    if (file.isValid() && readMpegId3v2Tags(file.ID3v2Tag(false), info)) {
      if (!m_readCover) readStreamInfo(nullptr, path, info);
      return;
    }
  }
  readMp4(name, path, info);
}

void TrackTagIO::readMp4(const QByteArray& name, const QString& path, AudioMediaInfo& info) {
  TagLib::MP4::File file(name.constData(), !m_readCover, kAverage);
  if (file.isValid()) readMp4Tags(file.tag(), info);
  if (!m_readCover) readStreamInfo(&file, path, info);
}

void TrackTagIO::readAsf(const QByteArray& name, const QString& path, AudioMediaInfo& info) {
  if (!asfFileIsSound(path)) {
    if (!m_readCover) readStreamInfo(nullptr, path, info);
    return;
  }
  TagLib::ASF::File file(name.constData(), !m_readCover, kAverage);
  if (file.isValid()) readAsfTags(file.tag(), info);
  if (!m_readCover) readStreamInfo(&file, path, info);
}

QString TrackTagIO::decodeId3v2FrameText(TagLib::ID3v2::Tag* tag, const char* frameId) {
  const TagLib::ID3v2::FrameList& frames = tag->frameList(frameId);
  if (frames.isEmpty()) return {};
  const QByteArray id(frameId);
  // Kept as a number: TagLib hands on a damaged frame's encoding byte as it
  // stands, which need not be one of its String::Type values.
  int encoding = TagLib::String::UTF8;
  if (id == "COMM") {
    if (auto* f = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frames.front()))
      encoding = f->textEncoding();
  } else if (auto* f = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front())) {
    encoding = f->textEncoding();
  }
  TagLib::String text;
  if (id == "TIT2")
    text = tag->title();
  else if (id == "TPE1")
    text = tag->artist();
  else if (id == "TALB")
    text = tag->album();
  else if (id == "TCON")
    text = tag->genre();  // numeric genres resolved to their names
  else if (id == "COMM")
    text = tag->comment();
  else
    text = frames.front()->toString();
  const QString decoded = toQString(text);
  return encoding == TagLib::String::Latin1 ? windows1252(decoded) : decoded;
}

// The fields every tag kind carries under the same names: TagLib's common
// view of the tag.
static void readBasicFields(const TagLib::Tag& tag, AudioMediaInfo& info) {
  info.title = toQString(tag.title());
  info.artist = toQString(tag.artist());
  info.album = toQString(tag.album());
  info.genre = toQString(tag.genre());
  info.comment = toQString(tag.comment());
  info.year = number(tag.year());
  info.trackNumber = number(tag.track());
}

bool TrackTagIO::readId3v2TextFields(TagLib::ID3v2::Tag* tag, AudioMediaInfo& info) {
  if (!tag || tag->frameList().isEmpty()) return false;
  info.title = decodeId3v2FrameText(tag, "TIT2");
  info.artist = decodeId3v2FrameText(tag, "TPE1");
  info.album = decodeId3v2FrameText(tag, "TALB");
  info.genre = decodeId3v2FrameText(tag, "TCON");
  info.comment = decodeId3v2FrameText(tag, "COMM");
  info.composer = decodeId3v2FrameText(tag, "TCOM");
  info.albumArtist = decodeId3v2FrameText(tag, "TPE2");
  info.year = number(tag->year());
  info.trackNumber = number(tag->track());
  return true;
}

bool TrackTagIO::readMpegId3v2Tags(TagLib::ID3v2::Tag* tag, AudioMediaInfo& info) {
  if (!readId3v2TextFields(tag, info)) return false;
  const TagLib::ID3v2::FrameList& bpm = tag->frameList("TBPM");
  if (!bpm.isEmpty()) info.bpm = parseBpm(toQString(bpm.front()->toString()));
  if (m_readCover) {
    const TagLib::ID3v2::FrameList& pictures = tag->frameList("APIC");
    auto* frame = pictures.isEmpty()
                      ? nullptr
                      : dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    info.cover = frame ? pictureOf(frame->picture()) : QImage();
  }
  return true;
}

bool TrackTagIO::readMpegId3v1Tags(TagLib::Tag* tag, AudioMediaInfo& info) {
  if (!tag || tag->isEmpty()) return false;
  info.title = windows1252(toQString(tag->title()));
  info.artist = windows1252(toQString(tag->artist()));
  info.album = windows1252(toQString(tag->album()));
  info.genre = windows1252(toQString(tag->genre()));
  info.comment = windows1252(toQString(tag->comment()));
  info.year = number(tag->year());
  info.trackNumber = number(tag->track());
  return true;
}

bool TrackTagIO::readWavInfoTags(TagLib::RIFF::Info::Tag* tag, AudioMediaInfo& info) {
  if (!tag || tag->isEmpty()) return false;
  readBasicFields(*tag, info);
  return true;
}

bool TrackTagIO::readXiphTags(TagLib::Ogg::XiphComment* tag, AudioMediaInfo& info) {
  if (!tag || tag->isEmpty()) return false;
  info.title = toQString(tag->title());
  info.artist = toQString(tag->artist());
  info.album = toQString(tag->album());
  info.genre = toQString(tag->genre());
  info.comment = toQString(tag->comment());  // COMMENT, else DESCRIPTION
  info.year = number(tag->year());           // the year of DATE
  info.trackNumber = number(tag->track());
  const TagLib::Ogg::FieldListMap& fields = tag->fieldListMap();
  if (auto it = fields.find("COMPOSER"); it != fields.end()) info.composer = joined(it->second);
  if (auto it = fields.find("ALBUMARTIST"); it != fields.end())
    info.albumArtist = joined(it->second);
  if (auto it = fields.find("BPM"); it != fields.end() && !it->second.isEmpty())
    info.bpm = parseBpm(toQString(it->second.front()));
  if (m_readCover) {
    const TagLib::List<TagLib::FLAC::Picture*> pictures = tag->pictureList();
    info.cover = pictures.isEmpty() ? QImage() : pictureOf(pictures.front()->data());
  }
  return true;
}

bool TrackTagIO::readMp4Tags(TagLib::MP4::Tag* tag, AudioMediaInfo& info) {
  if (!tag || tag->isEmpty()) return false;
  readBasicFields(*tag, info);
  if (tag->contains(kMp4Composer)) {
    const TagLib::MP4::Item item = tag->item(kMp4Composer);
    if (item.isValid()) info.composer = joined(item.toStringList());
  }
  if (tag->contains("aART")) {
    const TagLib::MP4::Item item = tag->item("aART");
    if (item.isValid()) info.albumArtist = joined(item.toStringList());
  }
  if (tag->contains("tmpo")) {
    const TagLib::MP4::Item item = tag->item("tmpo");
    if (item.isValid()) info.bpm = float(item.toInt());
  }
  if (m_readCover) {
    info.cover = QImage();
    if (tag->contains("covr")) {
      const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
      if (!covers.isEmpty()) info.cover = pictureOf(covers.front().data());
    }
  }
  return true;
}

bool TrackTagIO::readAsfTags(TagLib::ASF::Tag* tag, AudioMediaInfo& info) {
  if (!tag || tag->isEmpty()) return false;
  readBasicFields(*tag, info);
  const TagLib::ASF::AttributeListMap& attributes = tag->attributeListMap();
  const auto first = [&](const char* name) -> const TagLib::ASF::Attribute* {
    const auto it = attributes.find(name);
    return it == attributes.end() || it->second.isEmpty() ? nullptr : &it->second.front();
  };
  if (auto* a = first("WM/Composer")) info.composer = toQString(a->toString());
  if (auto* a = first("WM/AlbumArtist")) info.albumArtist = toQString(a->toString());
  if (auto* a = first("WM/BeatsPerMinute"))
    info.bpm = a->type() == TagLib::ASF::Attribute::UnicodeType ? parseBpm(toQString(a->toString()))
                                                                : 0.0f;
  if (m_readCover) {
    const TagLib::ASF::Attribute* a = first("WM/Picture");
    const TagLib::ASF::Picture picture = a ? a->toPicture() : TagLib::ASF::Picture::fromInvalid();
    info.cover = picture.isValid() ? pictureOf(picture.picture()) : QImage();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Writing

bool TrackTagIO::writeTrackTags(const QString& path, QVector<QString> texts) {
  const int kind = kindOfPath(path);
  return kind >= 0 && writeTrackTagsOfKind(path, kind, std::move(texts));
}

void TrackTagIO::writeId3v2ExtraFrames(TagLib::ID3v2::Tag* tag, const QString& bpm,
                                       const QString& albumArtist, const QString& composer) {
  const std::pair<const char*, const QString*> frames[] = {
      {"TBPM", &bpm}, {"TPE2", &albumArtist}, {"TCOM", &composer}};
  for (const auto& [id, value] : frames) {
    tag->removeFrames(id);
    if (value->isEmpty()) continue;
    // Latin-1 is only the preference: the tag library stores a text that
    // Latin-1 cannot hold in a Unicode encoding.
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::Latin1);
    frame->setText(toTagString(*value));
    tag->addFrame(frame);
  }
}

void TrackTagIO::writeAsfExtraAttributes(TagLib::ASF::Tag* tag, const QString& bpm,
                                         const QString& albumArtist, const QString& composer) {
  tag->setAttribute("WM/BeatsPerMinute", TagLib::ASF::Attribute(toTagString(bpm)));
  tag->setAttribute("WM/AlbumArtist", TagLib::ASF::Attribute(toTagString(albumArtist)));
  tag->setAttribute("WM/Composer", TagLib::ASF::Attribute(toTagString(composer)));
}

void TrackTagIO::writeMp4ExtraItems(TagLib::MP4::Tag* tag, const QString& bpm,
                                    const QString& albumArtist, const QString& composer) {
  // The item holds a whole number: the nearest one.
  if (bpm.trimmed().isEmpty())
    tag->removeItem("tmpo");
  else
    tag->setItem("tmpo", TagLib::MP4::Item(int(std::lround(parseBpm(bpm)))));
  const std::pair<const char*, const QString*> lists[] = {{"aART", &albumArtist},
                                                          {kMp4Composer, &composer}};
  for (const auto& [key, value] : lists) {
    if (value->isEmpty())
      tag->removeItem(key);
    else
      tag->setItem(key, TagLib::MP4::Item(TagLib::StringList(toTagString(*value))));
  }
}

void TrackTagIO::writeXiphExtraFields(TagLib::Ogg::XiphComment* tag, const QString& bpm,
                                      const QString& albumArtist, const QString& composer) {
  const std::pair<const char*, const QString*> fields[] = {
      {"BPM", &bpm}, {"ALBUMARTIST", &albumArtist}, {"COMPOSER", &composer}};
  for (const auto& [key, value] : fields) {
    if (value->isEmpty())
      tag->removeFields(key);
    else
      tag->addField(key, toTagString(*value), true);
  }
}

namespace {

// Sets the texts on the tag of the file held in `stream` and saves it there.
template <class WriteExtras>
bool saveWith(TagLib::File& file, TagLib::Tag* tag, const TagTexts& t, WriteExtras extras) {
  if (!file.isValid() || !tag) return false;
  setCommonFields(tag, t);
  extras();
  return file.save();
}

}  // namespace

bool TrackTagIO::writeTrackTagsOfKind(const QString& path, int kind, QVector<QString> texts) {
  if (kind < 0 || kind >= KindCount) return false;
  texts.resize(TrackColumnCount);
  TagTexts t;
  t.title = texts[ColumnTitle];
  t.artist = texts[ColumnArtist];
  t.album = texts[ColumnAlbum];
  t.genre = texts[ColumnGenre];
  t.comment = texts[ColumnComment];
  t.bpm = texts[ColumnBpm];
  t.albumArtist = texts[ColumnAlbumArtist];
  t.composer = texts[ColumnComposer];
  t.year = wholeNumber(texts[ColumnYear]);
  t.track = wholeNumber(texts[ColumnTracknumber]);

  // The file a link points to is the one changed; the link stays.
  const QString target = QFileInfo(path).canonicalFilePath();
  if (target.isEmpty()) return false;
  const QFileInfo original(target);
  const QFileDevice::Permissions permissions = original.permissions();
  // The mode bits decide, also for a user (root) whom they do not stop.
  const auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  if (!original.isFile() || !original.isWritable() || !(permissions & anyWrite) ||
      original.size() > kMaxWriteBytes)
    return false;

  // The tag library edits a copy in memory; only a complete result reaches
  // the disk.
  TagLib::ByteVector bytes;
  {
    QFile in(target);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = in.readAll();
    if (data.size() != original.size()) return false;
    bytes = TagLib::ByteVector(data.constData(), unsigned(data.size()));
  }
  TagLib::ByteVectorStream stream(bytes);
  const auto id3v2Extras = [&](TagLib::ID3v2::Tag* tag) {
    return [=, &t] { writeId3v2ExtraFrames(tag, t.bpm, t.albumArtist, t.composer); };
  };
  bool saved = false;
  switch (kind) {
    case Mp3: {
      TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, kAverage);
      // Not an MPEG audio file under this suffix: leave it alone.
      if (!file.isValid() || file.firstFrameOffset() < 0) break;
      TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);  // an ID3v1-only file gains one
      setCommonFields(tag, t);
      writeId3v2ExtraFrames(tag, t.bpm, t.albumArtist, t.composer);
      // The ID3v1 tag gets the same texts, cleared ones included: the tag
      // library's own copying fills only empty fields, in both directions,
      // so a cleared year would come back from the old ID3v1 tag.
      TagLib::Tag::duplicate(tag, file.ID3v1Tag(true), true);
      saved = file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                        TagLib::File::DoNotDuplicate);
      break;
    }
    case Wav: {
      TagLib::RIFF::WAV::File file(&stream, true, kAverage);
      TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag() : nullptr;
      saved = saveWith(file, tag, t, id3v2Extras(tag));
      break;
    }
    case Aiff:
    case Aif:
    case Aifc: {
      TagLib::RIFF::AIFF::File file(&stream, true, kAverage);
      TagLib::ID3v2::Tag* tag = file.isValid() ? file.tag() : nullptr;
      saved = saveWith(file, tag, t, id3v2Extras(tag));
      break;
    }
    case Ogg: {
      const auto extras = [&](TagLib::Ogg::XiphComment* tag) {
        return [=, &t] { writeXiphExtraFields(tag, t.bpm, t.albumArtist, t.composer); };
      };
      if (TagLib::Ogg::Vorbis::File file(&stream, true, kAverage); file.isValid()) {
        saved = saveWith(file, file.tag(), t, extras(file.tag()));
      } else if (TagLib::Ogg::Opus::File opus(&stream, true, kAverage); opus.isValid()) {
        saved = saveWith(opus, opus.tag(), t, extras(opus.tag()));
      } else if (TagLib::Ogg::FLAC::File flac(&stream, true, kAverage); flac.isValid()) {
        saved = saveWith(flac, flac.tag(), t, extras(flac.tag()));
      }
      break;
    }
    case Aac:
      if (isAdts(bytes)) {
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(true) : nullptr;
        if (!file.isValid() || !tag) break;
        setCommonFields(tag, t);
        writeId3v2ExtraFrames(tag, t.bpm, t.albumArtist, t.composer);
        // The ID3v2 tag only: an ID3v1 tag behind ADTS frames would be read
        // as audio by decoders.
        saved = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                          TagLib::File::DoNotDuplicate);
        break;
      }
      if (!isMp4Container(bytes)) break;
      [[fallthrough]];
    case M4a: {
      TagLib::MP4::File file(&stream, true, kAverage);
      TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
      saved = saveWith(file, tag, t,
                       [&] { writeMp4ExtraItems(tag, t.bpm, t.albumArtist, t.composer); });
      break;
    }
    case Wma: {
      if (!asfHeaderIsSound(reinterpret_cast<const uchar*>(bytes.data()), bytes.size())) break;
      TagLib::ASF::File file(&stream, true, kAverage);
      TagLib::ASF::Tag* tag = file.isValid() ? file.tag() : nullptr;
      saved = saveWith(file, tag, t,
                       [&] { writeAsfExtraAttributes(tag, t.bpm, t.albumArtist, t.composer); });
      break;
    }
    default:
      break;
  }
  if (!saved) return false;

  // The new contents go to a file beside the old one that then replaces it
  // in one step: a reader keeps the old file, a crash leaves one of the two.
  const TagLib::ByteVector* result = stream.data();
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.setPermissions(permissions);
  if (out.write(result->data(), qint64(result->size())) != qint64(result->size())) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

}  // namespace dj::dbase
