// The built-in WAV reader against FFmpeg: every coding it reads gives the
// same format, length and samples as the decoder module gives for the same
// bytes; damaged WAVs are errors, and what it does not read is handed on.

#include "platform/sound/decode/wavreader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/platform/sound/soundtestbase.h"

namespace dj::test {
namespace {

using namespace std::string_literals;

// Both routes are opened with the same flags, so a difference in the result comes from the
// decoder. Float output is why decode() counts four bytes per sample when it seeks.
constexpr uint32_t kWavOpenFlags =
    SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_STREAM_PRESCAN | SND_SAMPLE_SOFTWARE;

// WAV fields are little-endian, so the low byte goes first. Bits above 16 are dropped.
void put16(std::string& out, uint32_t v) {
  out += char(v & 0xff);
  out += char((v >> 8) & 0xff);
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
// A size of 0 or more replaces only the size field; the body is still written whole, so a header
// can claim more or less than follows. The pad byte depends on the real body and is not counted in
// the size field.
void chunk(std::string& out, const char* id, const std::string& body, int64_t size = -1) {
  out.append(id, 4);
  put32(out, size < 0 ? uint32_t(body.size()) : uint32_t(size));
  out += body;
  if (body.size() % 2) out += '\0';  // the pad byte of an odd-sized chunk
}

// One WAV file's description; the bytes are made by bytes().
struct Wav {
  uint16_t tag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
  uint16_t subformat = 1;
  uint32_t channels = 2;
  uint32_t rate = 44100;
  uint32_t bits = 16;
  uint32_t validBits = 0;  // extensible: 0 = the container's bits
  uint32_t frames = 1500;
  bool dataFirst = false;   // the data chunk before the fmt chunk
  bool oddChunks = false;   // odd-sized chunks around the others
  // 64 bits wide so that a field of 0xFFFFFFFF stays distinct from -1, which means the true size.
  int64_t dataSize = -1;    // the data chunk's size field when not the true one
  uint32_t extraBytes = 0;  // bytes of a partial frame after the last whole one
  int64_t blockAlign = -1;  // when not the true one

  // Deterministic samples with the coding's extremes at the start.
  std::string samples() const {
    // The seed comes only from the description, so equal descriptions give equal bytes on each
    // call.
    std::mt19937 random(bits * 131 + channels);
    const uint32_t bytes = bits / 8;
    std::string out;
    const uint64_t count = uint64_t(frames) * channels;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t v = uint64_t(random()) << 32 | random();
      if (subformat == 3 || (tag == 3)) {
        if (bits == 32) {
          // The divisor puts the range at about -1.43 to 1.43, so a reader that clipped at full
          // scale would show up.
          float f = float(int32_t(random())) / 1.5e9f;  // a little beyond full scale too
          if (i == 0) f = 1.0f;
          if (i == 1) f = -1.0f;
          std::memcpy(&v, &f, 4);
        } else {
          double d = double(int64_t(v)) / 7e18;
          // One third has no exact binary form, so narrowing it to a float has to round.
          if (i == 0) d = 1.0 / 3.0;
          std::memcpy(&v, &d, 8);
        }
      } else if (i < 2) {
        // The most negative and the most positive value.
        v = i == 0 ? uint64_t(1) << (bits - 1) : (uint64_t(1) << (bits - 1)) - 1;
        // 8-bit WAV samples are unsigned around 128. The signed formula above would give 128 and
        // 127, the middle of the range, where 0 and 255 are its ends.
        if (bits == 8) v = i == 0 ? 0 : 255;
      }
      // Writes only the low bytes of v, lowest first: a 24-bit sample takes three of the eight and
      // the rest are dropped.
      for (uint32_t b = 0; b < bytes; ++b) out += char((v >> (8 * b)) & 0xff);
    }
    for (uint32_t b = 0; b < extraBytes; ++b) out += char(b + 1);
    return out;
  }

  // Without the optional parts the layout is fixed: RIFF header at 0, fmt header at 12, its
  // 16-byte body at 20, data header at 36, samples at 44. The damage and truncation tests patch
  // and cut at these offsets, so a change here must be carried over to them.
  std::string bytes() const {
    std::string fmt;
    put16(fmt, tag);
    put16(fmt, channels);
    put32(fmt, rate);
    const uint32_t align = channels * bits / 8;
    put32(fmt, rate * align);
    put16(fmt, blockAlign < 0 ? align : uint32_t(blockAlign));
    put16(fmt, bits);
    if (tag == 0xFFFE) {
      // The extension's length: 2 bytes of valid bits, 4 of channel mask and 16 of subformat, the
      // last written as 2 + 2 + 12.
      put16(fmt, 22);
      put16(fmt, validBits ? validBits : bits);
      put32(fmt, channels == 2 ? 3 : 0);
      put16(fmt, subformat);
      put16(fmt, 0);
      static const uint8_t kBase[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      fmt.append(reinterpret_cast<const char*>(kBase), 12);
    }
    std::string body = "WAVE";
    // Three bytes of body, so a pad byte follows. A reader that skips by the size field alone
    // lands one byte early and misses the next chunk.
    if (oddChunks) chunk(body, "junk", "odd");
    if (dataFirst) chunk(body, "data", samples(), dataSize);
    chunk(body, "fmt ", fmt);
    // The s suffix keeps the zero bytes, where a plain literal would end at the first one. The
    // body is 17 bytes, odd again.
    if (oddChunks) chunk(body, "LIST", "INFOINAM\x05\0\0\0Title"s);
    if (!dataFirst) chunk(body, "data", samples(), dataSize);
    std::string out = "RIFF";
    // Counts from "WAVE" to the end, and stays true even when dataSize makes the data chunk's
    // field false.
    put32(out, uint32_t(body.size()));
    return out + body;
  }
};

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// caller opens the path. Truncating matters because the tests reuse names: a longer earlier file
// would leave its tail.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

struct Decoded {
  uint32_t rate = 0, channels = 0, bits = 0;
  int64_t frames = 0;
  std::vector<float> samples;
  std::vector<float> fromMiddle;  // read again after a seek to the middle
};

class WavReaderTest : public SoundTest {
 protected:
  // Through the core: `name` decides who reads it (a .wav name the reader,
  // any other FFmpeg, which goes by the bytes).
  Decoded decode(const std::string& name, const std::string& bytes) {
    const std::string path = tempPath(name);
    writeBytes(path, bytes);
    Decoded d;
    const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kWavOpenFlags);
    // ASSERT_NE cannot be used in a function that returns a value, so a failed open returns an
    // all-zero Decoded for the caller to check.
    EXPECT_NE(h, 0u) << name << " " << core().errorGetCode();
    if (!h) return d;
    snd_channel_info info{};
    EXPECT_TRUE(core().channelGetInfo(h, &info));
    d.rate = info.freq;
    d.channels = info.chans;
    d.bits = info.origres;
    d.frames = int64_t(lengthFrames(h));
    d.samples = readAll(h);
    // The position is in bytes of float output: 1501 mono frames seek to frame 750, byte 3000. The
    // channel stands at its end here, so this is a seek backwards.
    EXPECT_TRUE(
        core().channelSetPosition(h, uint64_t(d.frames / 2) * d.channels * 4, SND_POS_BYTE));
    d.fromMiddle = readAll(h);
    EXPECT_TRUE(core().streamFree(h));
    return d;
  }

  // The reader on its own: the open's error, and whether it hands the file on.
  static int openDirectly(const std::string& path, bool* otherDecoder) {
    int error = SND_OK;
    auto reader = snd::WavReader::open(path, kWavOpenFlags, &error, otherDecoder);
    // A null reader must come with an error and a reader with none, so every direct open checks
    // this as well.
    EXPECT_EQ(reader != nullptr, error == SND_OK);
    return error;
  }
};

TEST_F(WavReaderTest, EveryCodingGivesWhatFfmpegGives) {
  struct Case {
    const char* name;
    Wav wav;
  };
  std::vector<Case> cases;
  // Each case starts from the default Wav, 1500 frames of 16-bit stereo at 44100 Hz, and states
  // only what differs.
  auto add = [&](const char* name, auto change) {
    Wav w;
    change(w);
    cases.push_back({name, w});
  };
  add("u8 mono", [](Wav& w) { w.bits = 8, w.channels = 1; });
  add("s16 stereo", [](Wav& w) { w.bits = 16; });
  add("s24 stereo", [](Wav& w) { w.bits = 24; });
  add("s32 mono", [](Wav& w) { w.bits = 32, w.channels = 1; });
  add("f32 stereo", [](Wav& w) { w.tag = 3, w.bits = 32; });
  add("f64 stereo", [](Wav& w) { w.tag = 3, w.bits = 64; });
  add("s16 8 channels", [](Wav& w) { w.channels = 8; });
  add("extensible s16", [](Wav& w) { w.tag = 0xFFFE; });
  add("extensible s24 6 channels", [](Wav& w) { w.tag = 0xFFFE, w.bits = 24, w.channels = 6; });
  // The samples fill all 24 bits, so the four low bits beyond the valid 20 hold data that both
  // decoders must treat alike.
  add("extensible 20 of 24 bits", [](Wav& w) { w.tag = 0xFFFE, w.bits = 24, w.validBits = 20; });
  add("extensible s32", [](Wav& w) { w.tag = 0xFFFE, w.bits = 32; });
  add("extensible f32", [](Wav& w) { w.tag = 0xFFFE, w.subformat = 3, w.bits = 32; });
  add("extensible f64 mono",
      [](Wav& w) { w.tag = 0xFFFE, w.subformat = 3, w.bits = 64, w.channels = 1; });
  add("8 kHz", [](Wav& w) { w.rate = 8000; });
  add("384 kHz", [](Wav& w) { w.rate = 384000, w.bits = 24; });
  add("data before fmt, odd chunks", [](Wav& w) { w.dataFirst = true, w.oddChunks = true; });
  // 1501 bytes of data are followed by a pad byte, which must not become a 1502nd frame.
  add("odd chunks, odd frames of u8",
      [](Wav& w) { w.oddChunks = true, w.bits = 8, w.channels = 1, w.frames = 1501; });
  add("data size beyond the file", [](Wav& w) { w.dataSize = 1 << 30; });
  add("data size unpatched (all ones)", [](Wav& w) { w.dataSize = 0xFFFFFFFF, w.bits = 24; });
  // All 1500 frames are still expected, so a zero size must not be taken as no audio.
  add("data size unpatched (zero)", [](Wav& w) { w.dataSize = 0; });
  // A frame is 6 bytes, so 5 extra are one short. The chunk is then 9005 bytes and gets a pad
  // byte, so a reader that ran to the end of the file instead of the chunk would count 1501
  // frames.
  add("a partial last frame", [](Wav& w) { w.bits = 24, w.extraBytes = 5; });
  add("one frame", [](Wav& w) { w.frames = 1; });
  add("a long file", [](Wav& w) { w.frames = 100000, w.tag = 3, w.bits = 32; });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.wav.bytes();
    const Decoded ours = decode("case.wav", bytes);
    const Decoded theirs = decode("case.riff", bytes);
    // Without this, two failed decodes would agree with each other and pass.
    ASSERT_GT(theirs.frames, 0);
    EXPECT_EQ(ours.rate, theirs.rate);
    EXPECT_EQ(ours.channels, theirs.channels);
    EXPECT_EQ(ours.bits, theirs.bits);
    EXPECT_EQ(ours.frames, theirs.frames);
    EXPECT_EQ(ours.frames, c.wav.frames);
    ASSERT_EQ(ours.samples.size(), theirs.samples.size());
    // Bit for bit: both convert with the same arithmetic.
    size_t differ = 0;
    // Comparing bytes tells 0.0 from -0.0, which == would not. The count rises on each mismatch,
    // but only the first three are printed.
    for (size_t i = 0; i < ours.samples.size(); ++i)
      if (std::memcmp(&ours.samples[i], &theirs.samples[i], 4) != 0 && differ++ < 3)
        ADD_FAILURE() << "sample " << i << ": " << ours.samples[i] << " vs " << theirs.samples[i];
    EXPECT_EQ(differ, 0u);
    // Halving rounds down, so an odd length leaves the larger half: 751 of 1501 frames.
    ASSERT_EQ(ours.fromMiddle.size(), (ours.frames - ours.frames / 2) * ours.channels);
    EXPECT_TRUE(std::equal(ours.fromMiddle.begin(), ours.fromMiddle.end(),
                           ours.samples.end() - ptrdiff_t(ours.fromMiddle.size())));
  }
}

TEST_F(WavReaderTest, DamagedFilesAreErrorsOfTheirOwn) {
  const std::string good = Wav{}.bytes();
  auto withFmt = [](auto change) {
    Wav w;
    change(w);
    return w.bytes();
  };
  // Bytes 12..19 are the fmt chunk's header, 20.. its body.
  auto patched = [&](size_t at, std::string with) {
    std::string b = good;
    // Replaces as many bytes as it inserts, so later offsets stay valid.
    b.replace(at, with.size(), with);
    return b;
  };
  std::string bigFmt = good;
  // Overwrites the fmt chunk's size field with 0xFFFFFFF0.
  bigFmt[16] = char(0xF0), bigFmt[17] = char(0xFF), bigFmt[18] = char(0xFF),
  bigFmt[19] = char(0xFF);
  // The junk chunk claims 0xFFFFFFFF bytes, with an intact fmt and data chunk right behind its
  // header. Adding the pad byte in 32 bits would wrap the skip to 0 and find them.
  std::string bigJunk = "RIFF\x04\0\0\0WAVEjunk\xff\xff\xff\xff"s;
  bigJunk += good.substr(12);
  std::string shortExtensible = withFmt([](Wav& w) { w.tag = 0xFFFE; });
  shortExtensible[36] = 10;  // cbSize below the extensible part's 22 bytes
  // The cuts follow the layout of bytes(): 30 is 10 bytes into the fmt body, 36 ends just before
  // the data header, 44 just after it, and 47 leaves three bytes of a four-byte frame.
  const struct {
    const char* name;
    std::string bytes;
    int error;
  } cases[] = {
      {"RIFF alone", "RIFF"s, SND_ERROR_FILEFORM},
      {"cut in the RIFF header", "RIFF\x24\0\0\0WAV"s, SND_ERROR_FILEFORM},
      {"cut in the fmt chunk", good.substr(0, 30), SND_ERROR_FILEFORM},
      {"cut before the data", good.substr(0, 36), SND_ERROR_FILEFORM},
      {"cut after the data header", good.substr(0, 44), SND_ERROR_FILEFORM},
      {"less than a frame of data", good.substr(0, 47), SND_ERROR_FILEFORM},
      {"fmt chunk too short", patched(16, std::string("\x0c\0\0\0", 4)), SND_ERROR_FILEFORM},
      {"fmt chunk beyond the file", bigFmt, SND_ERROR_FILEFORM},
      {"a chunk beyond the file hides fmt", bigJunk, SND_ERROR_FILEFORM},
      {"extensible part cut", shortExtensible, SND_ERROR_FILEFORM},
      {"zero channels", withFmt([](Wav& w) { w.channels = 0; }), SND_ERROR_FILEFORM},
      {"rate zero", withFmt([](Wav& w) { w.rate = 0; }), SND_ERROR_FILEFORM},
      {"rate of 10 MHz", withFmt([](Wav& w) { w.rate = 10000000; }), SND_ERROR_FILEFORM},
      {"rate of 4 GHz", withFmt([](Wav& w) { w.rate = 0xFFFFFFF0; }), SND_ERROR_FILEFORM},
      {"no frames at all", withFmt([](Wav& w) { w.frames = 0; }), SND_ERROR_FILEFORM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath("bad.wav");
    writeBytes(path, c.bytes);
    // Starts true so that the check below proves open() cleared it.
    bool other = true;
    EXPECT_EQ(openDirectly(path, &other), c.error);
    EXPECT_FALSE(other);
    // The core gives the same code without trying FFmpeg.
    EXPECT_EQ(core().streamCreateFile(path.c_str(), 0, 0, kWavOpenFlags), 0u);
    EXPECT_EQ(core().errorGetCode(), c.error);
  }
  bool other = true;
  writeBytes(tempPath("empty.wav"), "");
  EXPECT_EQ(openDirectly(tempPath("empty.wav"), &other), SND_ERROR_EMPTY);
  EXPECT_EQ(openDirectly(tempPath("missing.wav"), &other), SND_ERROR_FILEOPEN);
  EXPECT_FALSE(other);
}

TEST_F(WavReaderTest, WhatItDoesNotReadGoesToTheDecoderModule) {
  auto wav = [](auto change) {
    Wav w;
    change(w);
    return w.bytes();
  };
  // mu-law: 8-bit codes FFmpeg expands; the reader leaves them alone.
  std::string mulaw = wav([](Wav& w) { w.bits = 8, w.channels = 1; });
  // Byte 20 is the low byte of the format tag, and 7 is the tag of mu-law.
  mulaw[20] = 7;
  std::string rf64 = wav([](Wav&) {});
  rf64.replace(0, 4, "RF64");
  const struct {
    const char* name;
    std::string bytes;
    bool ffmpegReads;
  } cases[] = {
      {"mu-law", mulaw, true},
      {"12 channels", wav([](Wav& w) { w.channels = 12; }), true},
      {"24 of 32 bits (extensible)",
       wav([](Wav& w) { w.tag = 0xFFFE, w.bits = 32, w.validBits = 24; }), false},
      {"12-bit PCM", wav([](Wav& w) { w.bits = 12; }), false},
      {"a wrong block size", wav([](Wav& w) { w.blockAlign = 3; }), false},
      {"RF64", rf64, false},
      {"not RIFF", std::string(4000, 'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath("other.wav");
    writeBytes(path, c.bytes);
    bool other = false;
    // Damaged files give this same code, so only the flag tells the core to try the other decoder.
    EXPECT_EQ(openDirectly(path, &other), SND_ERROR_FILEFORM);
    EXPECT_TRUE(other);
    // The core hands it on: the result is FFmpeg's, whatever it is.
    writeBytes(tempPath("other.riff"), c.bytes);
    const uint32_t viaWav = core().streamCreateFile(path.c_str(), 0, 0, kWavOpenFlags);
    // Kept before the second open, whose own code it is compared with.
    const int wavError = core().errorGetCode();
    const uint32_t viaFfmpeg =
        core().streamCreateFile(tempPath("other.riff").c_str(), 0, 0, kWavOpenFlags);
    EXPECT_EQ(wavError, core().errorGetCode());
    // Only success is compared, since two open channels have different handles.
    EXPECT_EQ(viaWav != 0, viaFfmpeg != 0);
    // False demands nothing of FFmpeg; the two routes then only have to agree.
    if (c.ffmpegReads) {
      EXPECT_NE(viaWav, 0u);
      if (viaWav && viaFfmpeg) {
        EXPECT_EQ(readAll(viaWav), readAll(viaFfmpeg));
      }
    }
    if (viaWav) core().streamFree(viaWav);
    if (viaFfmpeg) core().streamFree(viaFfmpeg);
  }
}

TEST_F(WavReaderTest, AFileCutAfterOpeningGivesWhatIsLeft) {
  Wav w;
  w.frames = 100000;
  const std::string path = tempPath("cut.wav");
  writeBytes(path, w.bytes());
  int error = SND_OK;
  bool other = false;
  auto reader = snd::WavReader::open(path, kWavOpenFlags, &error, &other);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->lengthFrames(), 100000);
  // Cut to 1000 frames and half a frame.
  ASSERT_EQ(::truncate(path.c_str(), 44 + 1000 * 4 + 2), 0);
  // Room for the full 100000 stereo frames the reader still reports, though the file now ends
  // after 4046 bytes.
  std::vector<float> out(200000);
  // Whole frames that remain come back without an error and the half frame is dropped. Only the
  // next read, which finds nothing, reports the failure.
  EXPECT_EQ(reader->readFrames(out.data(), 100000, &error), 1000);
  EXPECT_EQ(error, SND_OK);
  EXPECT_EQ(reader->readFrames(out.data(), 100000, &error), 0);
  EXPECT_EQ(error, SND_ERROR_FILEOPEN);
  // The failed read must not stick: a seek back makes the remaining frames readable again.
  EXPECT_TRUE(reader->seekFrames(0, &error));
  EXPECT_EQ(reader->readFrames(out.data(), 10, &error), 10);
  // One past the length found at opening, which still sets the limit after the cut.
  EXPECT_FALSE(reader->seekFrames(100001, &error));
  EXPECT_EQ(error, SND_ERROR_POSITION);
  EXPECT_FALSE(reader->seekFrames(-1, &error));
}

TEST(WavReaderClaims, NamesEndingInWavInAnyCase) {
  // Only the name counts, as none of these files exist. A bare ".wav" is claimed too.
  for (const char* name : {"a.wav", "/x/Kick.WAV", ".wav", "b.Wav"})
    EXPECT_TRUE(snd::WavReader::claims(name)) << name;
  // "wav" and "awav" lack the dot, and the empty name is shorter than the ending it is compared
  // with.
  for (const char* name : {"a.wave", "a.mp3", "wav", "a.wav.mp3", "awav", ""})
    EXPECT_FALSE(snd::WavReader::claims(name)) << name;
}

}  // namespace
}  // namespace dj::test
