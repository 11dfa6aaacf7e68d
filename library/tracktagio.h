#pragma once

#include <QString>
#include <QVector>

#include "audio/records/trackinfo.h"

namespace TagLib {
class File;
class Tag;
namespace ID3v2 {
class Tag;
}
namespace ASF {
class Tag;
}
namespace MP4 {
class Tag;
}
namespace Ogg {
class XiphComment;
}
namespace RIFF::Info {
class Tag;
}
}  // namespace TagLib

namespace dj::dbase {

// Reads the tags and the stream information of one audio file, and writes a
// track's texts back into its file's tag.
//
// Each caller (the library's tag and cover threads, the engine, the browser,
// the loop capture) makes its own object; nothing is shared between objects,
// so any number of threads may read at once, also the same file.
//
// The tag per file kind (the position of the lower-cased suffix among the
// library's extensions): mp3 ID3v2, else ID3v1; wav ID3v2, else the RIFF INFO
// list; aiff/aif/aifc the ID3v2 chunk; ogg the Xiph comment of Vorbis, Opus
// or FLAC in Ogg; aac an ID3v2 tag in front of ADTS frames, else MP4; m4a MP4;
// wma ASF. Of the rest (flac, no suffix) only the stream information is read.
class TrackTagIO {
 public:
  enum Kind { Mp3 = 0, Ogg, Aac, Wav, Aiff, Aif, Aifc, M4a, Wma, KindCount };

  // Fills `info` from the file at `path`: path, file name and every tag field
  // found; fields the file does not give keep their values. With `readCover`
  // the first embedded picture is decoded into `info.cover` (a null image when
  // there is none) and the stream is not measured; without it the length,
  // bit rate and sample rate are filled and no picture is decoded. A BPM
  // outside 40..300 becomes 0. Always true: a missing, foreign or damaged file
  // just fills less.
  bool readTrackTags(const QString& path, AudioMediaInfo& info, bool readCover);
  // The same without the cover, of a file the decks' probe has just found
  // playable: `decoded` is what the probe gave, taken where the sound
  // layer's scan would otherwise be made again.
  bool readTrackTags(const QString& path, AudioMediaInfo& info, const AudioMediaInfo& decoded);

  // Writes "Title", "Artist", "Album", "Genre", "Comment", "Year",
  // "Tracknumber", "Bpm", "Album Artist" and "Composer" of the track's column
  // texts into the file's tag. The file is changed as a whole or not at all:
  // the new contents go to a copy in the same folder that replaces the file,
  // so a deck decoding it keeps reading the old contents. False when the
  // suffix has no kind, the file is not of its kind, is read-only or the
  // write fails; the file is then untouched.
  bool writeTrackTags(const QString& path, QVector<QString> texts);
  bool writeTrackTagsOfKind(const QString& path, int kind, QVector<QString> texts);

  // The kind of a path by its lower-cased suffix, -1 when it has none.
  static int kindOfPath(const QString& path);

 private:
  void readMpeg(const QByteArray& name, const QString& path, AudioMediaInfo& info);
  void readWav(const QByteArray& name, const QString& path, AudioMediaInfo& info);
  void readAiff(const QByteArray& name, const QString& path, AudioMediaInfo& info);
  void readOgg(const QByteArray& name, const QString& path, AudioMediaInfo& info);
  void readAac(const QByteArray& name, const QString& path, AudioMediaInfo& info);
  void readMp4(const QByteArray& name, const QString& path, AudioMediaInfo& info);
  void readAsf(const QByteArray& name, const QString& path, AudioMediaInfo& info);

  bool readMpegId3v2Tags(TagLib::ID3v2::Tag* tag, AudioMediaInfo& info);
  bool readId3v2TextFields(TagLib::ID3v2::Tag* tag, AudioMediaInfo& info);
  bool readMpegId3v1Tags(TagLib::Tag* tag, AudioMediaInfo& info);
  bool readWavInfoTags(TagLib::RIFF::Info::Tag* tag, AudioMediaInfo& info);
  bool readXiphTags(TagLib::Ogg::XiphComment* tag, AudioMediaInfo& info);
  bool readMp4Tags(TagLib::MP4::Tag* tag, AudioMediaInfo& info);
  bool readAsfTags(TagLib::ASF::Tag* tag, AudioMediaInfo& info);
  static QString decodeId3v2FrameText(TagLib::ID3v2::Tag* tag, const char* frameId);

  // Length and sample rate from the file's own audio properties, the bit
  // rate from its size; the sound layer's exact scan when they are missing
  // or claim a length the file cannot hold. Of a file the tag reader finds
  // invalid, the scan's title, artist and album fill those it left empty.
  void readStreamInfo(TagLib::File* file, const QString& path, AudioMediaInfo& info);

  static void writeId3v2ExtraFrames(TagLib::ID3v2::Tag* tag, const QString& bpm,
                                    const QString& albumArtist, const QString& composer);
  static void writeAsfExtraAttributes(TagLib::ASF::Tag* tag, const QString& bpm,
                                      const QString& albumArtist, const QString& composer);
  static void writeMp4ExtraItems(TagLib::MP4::Tag* tag, const QString& bpm,
                                 const QString& albumArtist, const QString& composer);
  static void writeXiphExtraFields(TagLib::Ogg::XiphComment* tag, const QString& bpm,
                                   const QString& albumArtist, const QString& composer);

  bool m_readCover = false;
  bool m_streamOnly = false;                  // a kind whose tags are not read
  const AudioMediaInfo* m_decoded = nullptr;  // the probe already made, if any
};

}  // namespace dj::dbase
