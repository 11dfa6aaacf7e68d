// The decoder module (FFmpeg and what it pulls in) loads with the first file
// the core cannot read itself, not before (a plain PCM WAV needs none of
// it); when it cannot load, files fail to open with the reason in the log,
// and nothing else breaks.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/soundlinked.h"
#include "tests/platform/sound/graphtestbase.h"
#include "tests/support/freshprocess.h"

namespace dj::test {
namespace {

bool mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(library) != std::string::npos) return true;
  return false;
}

// 16-bit stereo PCM: left frame * 4, right -(frame * 4). As mu-law (8-bit
// codes of the same count, which the core leaves to FFmpeg) with `muLaw`.
void writeWav(const std::string& path, uint32_t frames, bool muLaw = false) {
  const uint16_t bytes = muLaw ? 1 : 2;
  auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream o(path, std::ios::binary);
  o.write("RIFF", 4);
  u32(o, 36 + frames * 2 * bytes);
  o.write("WAVEfmt ", 8);
  u32(o, 16);
  u16(o, muLaw ? 7 : 1);
  u16(o, 2);
  u32(o, 44100);
  u32(o, 44100 * 2 * bytes);
  u16(o, 2 * bytes);
  u16(o, 8 * bytes);
  o.write("data", 4);
  u32(o, frames * 2 * bytes);
  for (uint32_t f = 0; f < frames; ++f) {
    if (muLaw) {
      o.put(char(f)).put(char(~f));
      continue;
    }
    u16(o, uint16_t(int16_t(f * 4)));
    u16(o, uint16_t(int16_t(-int32_t(f * 4))));
  }
}

class DecoderModule : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/decodermodule-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    wav = dir + "/short.wav";
    writeWav(wav, 1000);
    muLaw = dir + "/mulaw.wav";
    writeWav(muLaw, 1000, true);
  }
  void TearDown() override {
    dj::snd::unbindModules();
    std::filesystem::remove_all(dir);
  }
  bool bind(const char* decodeModule) {
    return dj::snd::bindModules(dj::snd::linkedModuleEntries(), &DecoderModule::collect, this,
                                nullptr, decodeModule);
  }
  static void collect(void* user, int, const char* message) {
    auto* self = static_cast<DecoderModule*>(user);
    std::lock_guard lock(self->logMutex);
    self->log.push_back(message);
  }
  static const snd_core_api& core() { return dj::snd::core(); }
  void loadsWithTheFirstFileThatNeedsIt();

  std::string dir;
  std::string wav;
  std::string muLaw;  // a WAV of a coding only FFmpeg reads
  std::mutex logMutex;
  std::vector<std::string> log;
};

// The module unmapped until the first file the core cannot read.
void DecoderModule::loadsWithTheFirstFileThatNeedsIt() {
  ASSERT_TRUE(bind(nullptr));
  // Sound without files, and files refused before any decoding, map none
  // of it.
  ASSERT_TRUE(core().init(SND_DEVICE_NULL, 48000, 0));
  Generator g{constantPerChannel, 2};
  g.value = 0.25f;
  const uint32_t stream = core().streamCreate(48000, 2, SND_SAMPLE_FLOAT, Generator::proc, &g);
  ASSERT_TRUE(core().channelPlay(stream, 0));
  std::vector<float> out(512);
  ASSERT_TRUE(core().nullDeviceRender(out.data(), 256));
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  std::ofstream(dir + "/empty.mp3").close();
  EXPECT_EQ(core().streamCreateFile((dir + "/missing.mp3").c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_FILEOPEN);
  EXPECT_EQ(core().streamCreateFile((dir + "/empty.mp3").c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_EMPTY);
  EXPECT_FALSE(mapped("liborvato_sound_decode"));
  EXPECT_FALSE(mapped("libavcodec"));

  // A plain PCM WAV is read by the core itself, exactly.
  const uint32_t file =
      core().streamCreateFile(wav.c_str(), 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
  ASSERT_NE(file, 0u) << core().errorGetCode();
  EXPECT_EQ(core().channelGetLength(file, SND_POS_BYTE), 1000u * 2 * 4);
  std::vector<float> frames(2000);
  ASSERT_EQ(core().channelGetData(file, frames.data(), 2000 * 4), 2000 * 4);
  for (uint32_t f : {0u, 1u, 500u, 999u}) {
    EXPECT_FLOAT_EQ(frames[f * 2], float(f * 4) / 32768.0f) << f;
    EXPECT_FLOAT_EQ(frames[f * 2 + 1], -float(f * 4) / 32768.0f) << f;
  }
  EXPECT_TRUE(core().streamFree(file));
  EXPECT_FALSE(mapped("liborvato_sound_decode"));
  EXPECT_FALSE(mapped("libavcodec"));

  // The first file it cannot read loads the module.
  const uint32_t coded = core().streamCreateFile(muLaw.c_str(), 0, 0, SND_STREAM_DECODE);
  ASSERT_NE(coded, 0u) << core().errorGetCode();
  EXPECT_TRUE(mapped("liborvato_sound_decode"));
  EXPECT_TRUE(mapped("libavcodec"));
  EXPECT_EQ(core().channelGetLength(coded, SND_POS_BYTE), 1000u * 2 * 2);
  EXPECT_TRUE(core().streamFree(coded));
  EXPECT_TRUE(core().streamFree(stream));
}

TEST_F(DecoderModule, LoadsWithTheFirstFileThatNeedsItAndNotBefore) {
  // Once loaded, the module stays mapped for the life of the process.
  inFreshProcess([&] { loadsWithTheFirstFileThatNeedsIt(); });
}

TEST_F(DecoderModule, OneThatCannotLoadFailsEachFileWithTheReason) {
  const std::string missing = dir + "/gone/liborvato_sound_decode.so";
  const std::string notALibrary = dir + "/notalibrary.so";
  std::ofstream(notALibrary) << "not a shared object";
  for (const std::string& module : {missing, notALibrary}) {
    SCOPED_TRACE(module);
    ASSERT_TRUE(bind(module.c_str()));
    for (int attempt = 0; attempt < 2; ++attempt) {
      log.clear();
      EXPECT_EQ(core().streamCreateFile(muLaw.c_str(), 0, 0, SND_STREAM_DECODE), 0u);
      EXPECT_EQ(core().errorGetCode(), SND_ERROR_CODEC);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log[0].find(muLaw), std::string::npos) << log[0];
      EXPECT_NE(log[0].find(module), std::string::npos) << log[0];
    }
    // A plain PCM WAV still opens: it needs no module.
    const uint32_t plain = core().streamCreateFile(wav.c_str(), 0, 0, SND_STREAM_DECODE);
    EXPECT_NE(plain, 0u) << core().errorGetCode();
    EXPECT_TRUE(core().streamFree(plain));
    dj::snd::unbindModules();
  }
  // The module beside the core, once named again, opens the same file.
  ASSERT_TRUE(bind(nullptr));
  const uint32_t file = core().streamCreateFile(muLaw.c_str(), 0, 0, SND_STREAM_DECODE);
  EXPECT_NE(file, 0u) << core().errorGetCode();
  EXPECT_TRUE(core().streamFree(file));
}

TEST_F(DecoderModule, LoadsFromWhereTheHostNamesIt) {
  // As the program does: a copy of the module under a name of its own.
  namespace fs = std::filesystem;
  const fs::path built = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib" /
                         "liborvato_sound_decode.so";
  const std::string copy = dir + "/decode";
  fs::copy_file(built, copy);
  ASSERT_TRUE(bind(copy.c_str()));
  const uint32_t file = core().streamCreateFile(muLaw.c_str(), 0, 0, SND_STREAM_DECODE);
  ASSERT_NE(file, 0u) << core().errorGetCode();
  EXPECT_TRUE(mapped(copy));
  EXPECT_EQ(core().channelGetLength(file, SND_POS_BYTE), 1000u * 2 * 2);
  EXPECT_TRUE(core().streamFree(file));
}

}  // namespace
}  // namespace dj::test
