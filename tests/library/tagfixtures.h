#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include "tests/platform/sound/audiofixtures.h"

namespace dj::test {

// The tagged fixtures of the tag tests: 2 s stereo 44.1 kHz files, one per
// format, written by FFmpeg's muxers with these texts.
struct TagFixture {
  const char* kind;    // the encoder kind of writeAudioFile
  const char* suffix;  // the file's suffix
  int id3v2Version;
};
extern const TagFixture kTagFixtures[8];

// The metadata every fixture gets (FFmpeg's keys).
AudioFileTags fixtureTags();

// Writes `dir/name.suffix` for the fixture; an empty string when it failed.
QString writeTagFixture(const QString& dir, const QString& name, const TagFixture& fixture,
                        const AudioFileTags& tags = fixtureTags(), double seconds = 2.0);

// Adds `jpeg` as the first picture of the file's tag, each format its own
// way (mp3 and aac: APIC; wav, aiff: APIC in the ID3v2 chunk; m4a: covr;
// ogg: a Vorbis picture; wma: WM/Picture). False when it failed.
bool addPicture(const QString& path, const QString& suffix, const QByteArray& jpeg);

// Files that a tag reader and a deck see differently, made from the
// fixtures.
// An ID3v2.3 tag holding the title "Only Tags", and no audio frame.
QByteArray tagsWithoutAudio();
// Cuts the MP3 fixture at `path` to `bytes` and makes its VBR header claim
// `claimedSeconds`. False when it has no such header.
bool makeVbrHeaderLie(const QString& path, double claimedSeconds, qint64 bytes);
// Puts the first page of a Theora video stream in front of the Ogg file's
// own streams.
bool putVideoStreamFirst(const QString& path);

// A JPEG of one colour.
QByteArray jpeg(int width, int height, QColor colour);

}  // namespace dj::test
