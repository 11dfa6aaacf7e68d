#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/platform/sound/audiofixtures.h"
#include "tests/platform/sound/soundtestbase.h"

namespace dj::test {
namespace {

constexpr uint32_t kOpenFlags = 0x80220110u;  // unicode, pre-scan, decode, float, software
constexpr int kRate = 44100;

struct FormatCase {
  const char* kind;
  const char* suffix;
  int channels;
  int64_t frames;
  int64_t lengthTolerance;  // frames the codec may add or drop (its documented padding)
  bool bitExact;            // the decoded floats equal the source's samples
};

// Lossless formats must come back exactly; lossy ones within their codec's
// frame of priming or padding where the container cannot say it.
const FormatCase kFormats[] = {
    {"wav", "wav", 2, 70001, 0, true},     {"wav16", "wav", 1, 50000, 0, true},
    {"aiff", "aif", 2, 48000, 0, true},    {"flac", "flac", 2, 70001, 0, true},
    {"flac24", "flac", 1, 30000, 0, true}, {"mp3", "mp3", 2, 66150, 0, false},
    {"ogg", "ogg", 2, 66150, 0, false},    {"aac", "aac", 2, 66150, 1024 + 1024, false},
    {"m4a", "m4a", 2, 66150, 0, false},    {"wma", "wma", 2, 66150, 2048 + 2048, false},
};

float quantised(const std::string& kind, float v) {
  if (kind == "wav16" || kind == "aiff" || kind == "flac")
    return float(std::lrint(std::fmin(std::fmax(v, -1.0f) * 32768.0, 32767.0))) / 32768.0f;
  if (kind == "flac24") {
    // Written as 32-bit samples of which the encoder keeps the top 24 bits.
    const double s = std::fmin(std::fmax(double(v), -1.0) * 2147483648.0, 2147483647.0);
    return float(double(int32_t(std::llrint(s)) & ~0xFF) / 2147483648.0);
  }
  return v;
}

class DecodeFormats : public SoundTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DecodeFormats, LengthStraightReadAndSampleExactSeeks) {
  const FormatCase& fc = GetParam();
  const std::string path = tempPath(std::string("fixture.") + fc.suffix);
  const auto source = testSignal(fc.frames, fc.channels, kRate);
  ASSERT_EQ(writeAudioFile(path, fc.kind, kRate, fc.channels, source), "");

  const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kOpenFlags);
  ASSERT_NE(h, 0u) << "error " << core().errorGetCode();
  snd_channel_info info{};
  ASSERT_TRUE(core().channelGetInfo(h, &info));
  EXPECT_EQ(info.freq, uint32_t(kRate));
  EXPECT_EQ(info.chans, uint32_t(fc.channels));
  EXPECT_STREQ(info.filename, path.c_str());

  const int64_t length = int64_t(lengthFrames(h));
  EXPECT_LE(std::llabs(length - fc.frames), fc.lengthTolerance) << "length " << length;
  float freq = 0;
  ASSERT_TRUE(core().channelGetAttribute(h, SND_ATTRIB_FREQ, &freq));
  EXPECT_EQ(freq, float(kRate));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(core().streamGetFilePosition(h, SND_FILEPOS_SIZE), uint64_t(st.st_size));

  // The straight read delivers exactly the length, then reports the end.
  const auto straight = readAll(h);
  ASSERT_EQ(int64_t(straight.size()), length * fc.channels);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_ENDED);
  EXPECT_EQ(core().channelIsActive(h), SND_ACTIVE_STOPPED);
  if (fc.bitExact) {
    ASSERT_EQ(straight.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i)
      ASSERT_EQ(straight[i], quantised(fc.kind, source[i])) << "sample " << i;
  } else {
    // Lossy, but the same signal: some lag (the codec's priming) correlates.
    const int64_t from = length / 4, n = 4096;
    double best = 0;
    for (int64_t lag = -2048; lag <= 2048; lag += 1) {
      double dot = 0, a = 0, b = 0;
      for (int64_t i = from; i < from + n; i += 2) {
        const float x = straight[size_t(i + lag) * fc.channels],
                    y = source[size_t(i) * fc.channels];
        dot += x * y;
        a += x * x;
        b += y * y;
      }
      best = std::max(best, dot / std::sqrt(a * b));
    }
    EXPECT_GT(best, 0.95);
  }

  // A read after a seek equals the straight read at that frame, whichever
  // way the seek goes.
  const int64_t targets[] = {
      length / 2,    0,     1,     1151,           1152, 4095,  length - 1, 12345, length / 3, 2049,
      length - 3000, 44100, 44099, length / 2 + 7, 3,    length};
  for (int64_t target : targets) {
    if (target > length) continue;
    ASSERT_TRUE(core().channelSetPosition(h, uint64_t(target) * fc.channels * 4, SND_POS_BYTE))
        << target;
    EXPECT_EQ(core().channelGetPosition(h, SND_POS_BYTE), uint64_t(target) * fc.channels * 4);
    const int64_t want = std::min<int64_t>(3000, length - target);
    const auto got = readFrames(h, uint32_t(fc.channels), 3000);
    ASSERT_EQ(int64_t(got.size()), want * fc.channels) << "at " << target;
    ASSERT_TRUE(std::equal(got.begin(), got.end(), straight.begin() + target * fc.channels))
        << fc.kind << ": read after a seek to " << target << " differs";
  }
  EXPECT_FALSE(core().channelSetPosition(h, uint64_t(length + 1) * fc.channels * 4, SND_POS_BYTE));
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_POSITION);
  EXPECT_TRUE(core().streamFree(h));
}

// Sharp hits make a Vorbis encoder switch between long and short blocks,
// where the demuxer's packet durations and the decoder's output part: every
// frame must still come back, in its place (drum music read from Ogg lost
// several percent of its frames and sped up).
TEST_F(SoundTest, OggOfSharpHitsKeepsEveryFrameInPlace) {
  const int64_t frames = 10 * kRate;
  std::vector<float> source(size_t(frames) * 2, 0.0f);
  uint32_t noise = 12345;
  const int64_t hitEvery = kRate / 4;
  for (int64_t at = hitEvery / 2; at < frames; at += hitEvery) {
    for (int64_t i = 0; i < 2000 && at + i < frames; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const float v = float(std::exp(-double(i) / 300.0)) * (float(noise >> 8) / 8388608.0f - 1.0f);
      source[size_t(at + i) * 2] = source[size_t(at + i) * 2 + 1] = 0.8f * v;
    }
  }
  const std::string path = tempPath("hits.ogg");
  ASSERT_EQ(writeAudioFile(path, "ogg", kRate, 2, source), "");
  const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kOpenFlags);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(int64_t(lengthFrames(h)), frames);
  const auto decoded = readAll(h);
  ASSERT_EQ(int64_t(decoded.size()), frames * 2);
  // The last hit starts where it was written: the first loud frame near it.
  const int64_t last = hitEvery / 2 + (frames - hitEvery / 2 - 1) / hitEvery * hitEvery;
  int64_t found = -1;
  for (int64_t i = last - hitEvery / 2; i < frames; ++i) {
    if (std::fabs(decoded[size_t(i) * 2]) > 0.2f) {
      found = i;
      break;
    }
  }
  EXPECT_NEAR(double(found), double(last), 64.0);
  EXPECT_TRUE(core().streamFree(h));
}

// WMA Lossless (a tag library's test file, tests/platform/sound/media): its
// decoder holds the last frames back until it is told that the packets
// have ended; they are the file's last 0.2 s, which were never played
// (3.344 s of its container's 3.549 s, where FFmpeg's own tool gives
// 3.550 s). Damaged in four places, its decode ends 2 s short after the
// decoder's errors: the container's length is kept, the lost frames are
// silence, and the log says so.
TEST_F(SoundTest, WmaLosslessPlaysToItsContainersEnd) {
  const std::string whole = mediaFile("lossless.wma");
  std::ifstream in(whole, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 99013u) << whole;
  const std::string damaged = tempPath("damaged.wma");
  for (size_t at : {19000, 32000, 46000, 59000})
    for (size_t i = at; i < at + 64; ++i) bytes[i] = char(bytes[i] ^ 0xA5);
  std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  const int64_t container = std::llround(3.549 * kRate);
  const struct {
    std::string path;
    int64_t frames;
    bool said;
  } cases[] = {{whole, 156556, false}, {damaged, container, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t before = logged().size();
    const uint32_t h = core().streamCreateFile(c.path.c_str(), 0, 0, kOpenFlags);
    ASSERT_NE(h, 0u) << "error " << core().errorGetCode();
    EXPECT_NEAR(double(lengthFrames(h)), double(c.frames), 64.0);
    EXPECT_EQ(int64_t(readAll(h).size()), int64_t(lengthFrames(h)) * 2);
    EXPECT_TRUE(core().streamFree(h));
    const std::vector<std::string> log = logged();
    const bool said = std::any_of(log.begin() + ptrdiff_t(before), log.end(), [](const auto& line) {
      return line.find("short of the container's length of 3.549 s") != std::string::npos;
    });
    EXPECT_EQ(said, c.said);
  }
}

// A file's own texts, as its container or its audio stream keeps them (an
// Ogg file's comments sit on the stream), cut to the caller's buffer. The
// demuxer does not see an MP3's leading ID3v2 tag, which the decoder's view
// of the file starts after; a freed handle has none.
TEST_F(SoundTest, TheDecoderGivesTheFilesOwnTexts) {
  AudioFileTags tags;
  tags.fields = {{"title", "Night Drive"}, {"artist", "The Lamps"}};
  for (const char* kind : {"ogg", "m4a", "wma"}) {
    SCOPED_TRACE(kind);
    const std::string path = tempPath(std::string("tagged.") + kind);
    ASSERT_EQ(writeAudioFile(path, kind, kRate, 2, testSignal(4410, 2, kRate), tags), "");
    const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kOpenFlags);
    ASSERT_NE(h, 0u);
    char text[64];
    EXPECT_EQ(core().streamGetTag(h, "TITLE", text, sizeof text), 11u);
    EXPECT_STREQ(text, "Night Drive");
    EXPECT_EQ(core().streamGetTag(h, "artist", text, 5), 9u);
    EXPECT_STREQ(text, "The ");
    EXPECT_EQ(core().streamGetTag(h, "album", text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(core().streamFree(h));
  }
  const std::string mp3 = tempPath("untold.mp3");
  ASSERT_EQ(writeAudioFile(mp3, "mp3", kRate, 2, testSignal(4410, 2, kRate), tags), "");
  const uint32_t h = core().streamCreateFile(mp3.c_str(), 0, 0, kOpenFlags);
  ASSERT_NE(h, 0u);
  char text[8] = "x";
  EXPECT_EQ(core().streamGetTag(h, "title", text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(core().streamFree(h));
  text[0] = 'x';
  EXPECT_EQ(core().streamGetTag(h, "title", text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
}

void PrintTo(const FormatCase& fc, std::ostream* os) { *os << fc.kind; }

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.kind); });

}  // namespace
}  // namespace dj::test
