// The WAV writer and the command-line encoder attached to a channel: what
// the channel produces ends up in the file, whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/platform/sound/soundtestbase.h"

namespace dj::test {
namespace {

constexpr uint32_t kEncoderFloatFlags = 0x80220110u;
constexpr uint32_t kPcmQueue = 0x80000240u;  // unicode, queue, PCM
constexpr int64_t kEncoderFrames = 50001;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class Encoders : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    sourcePath = tempPath("source.wav");
    source = testSignal(kEncoderFrames, 2, 44100);
    ASSERT_EQ(writeAudioFile(sourcePath, "wav", 44100, 2, source), "");
  }
  uint32_t openSource(uint32_t flags = kEncoderFloatFlags) {
    const uint32_t h = core().streamCreateFile(sourcePath.c_str(), 0, 0, flags);
    EXPECT_NE(h, 0u);
    return h;
  }
  std::vector<float> decode(const std::string& path) {
    const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kEncoderFloatFlags);
    EXPECT_NE(h, 0u) << path << ": " << core().errorGetCode();
    auto all = readAll(h);
    core().streamFree(h);
    return all;
  }
  static const snd_encoder_api& enc() { return dj::snd::encoder(); }

  std::string sourcePath;
  std::vector<float> source;
};

TEST_F(Encoders, FloatWavWriterKeepsEverySampleAndPatchesTheHeader) {
  const uint32_t h = openSource();
  const std::string out = tempPath("copy.wav");
  const uint32_t e = enc().encodeStartFile(h, out.c_str(), kPcmQueue);
  ASSERT_NE(e, 0u) << core().errorGetCode();
  EXPECT_EQ(enc().encodeIsActive(e), SND_ACTIVE_PLAYING);
  const auto read = readAll(h);
  ASSERT_EQ(read.size(), source.size());
  // Once the writer has drained the queue, everything the channel produced
  // has been sent. (Read together, the two counters can race the writer.)
  for (int i = 0; i < 1000 && enc().encodeGetCount(e, SND_ENCODE_COUNT_QUEUE) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(enc().encodeGetCount(e, SND_ENCODE_COUNT_QUEUE), 0u);
  EXPECT_EQ(enc().encodeGetCount(e, SND_ENCODE_COUNT_IN), uint64_t(kEncoderFrames) * 8);
  EXPECT_EQ(enc().encodeGetCount(e, SND_ENCODE_COUNT_QUEUE_FAIL), 0u);
  EXPECT_TRUE(enc().encodeStop(e));
  EXPECT_EQ(enc().encodeIsActive(e), SND_ACTIVE_STOPPED);
  EXPECT_EQ(enc().encodeGetCount(e, SND_ENCODE_COUNT_IN), UINT64_MAX);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);
  core().streamFree(h);

  const std::string bytes = readBytes(out);
  ASSERT_GE(bytes.size(), 58u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(le32(bytes, 20) & 0xFFFF, 3u);  // IEEE float
  EXPECT_EQ(bytes.substr(38, 4), "fact");
  EXPECT_EQ(le32(bytes, 46), uint32_t(kEncoderFrames));
  EXPECT_EQ(bytes.substr(50, 4), "data");
  EXPECT_EQ(le32(bytes, 54), uint32_t(kEncoderFrames) * 8);
  EXPECT_EQ(decode(out), source);
}

// A writer killed outright (SIGKILL mid-recording) leaves a header that
// counts the audio the file holds, give or take the refresh interval,
// where it used to say the file was empty.
TEST_F(Encoders, AWriterKilledOutrightLeavesAHeaderThatCountsTheAudio) {
  const std::string out = tempPath("killed.wav");
  constexpr int kPasses = 5;  // 5.7 s of the source
  constexpr uint64_t kFrameBytes = 8;
  const uint64_t dataBytes = uint64_t(kEncoderFrames) * kFrameBytes * kPasses;
  EXPECT_EXIT(
      {
        const uint32_t h = openSource();
        const uint32_t e = enc().encodeStartFile(h, out.c_str(), kPcmQueue);
        for (int pass = 0; pass < kPasses; ++pass) {
          core().channelSetPosition(h, 0, SND_POS_BYTE);
          readAll(h);
        }
        // Killed once every byte is in the file, before any stop.
        for (int i = 0; i < 4000 && enc().encodeGetCount(e, SND_ENCODE_COUNT_OUT) < 58 + dataBytes;
             ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::raise(SIGKILL);
      },
      testing::KilledBySignal(SIGKILL), "");
  const std::string bytes = readBytes(out);
  const uint64_t refresh = 2ull * 44100 * kFrameBytes;
  ASSERT_GT(bytes.size(), 58 + refresh);
  EXPECT_EQ(bytes.size(), 58 + dataBytes) << "audio the writer had taken is not in the file";
  const uint64_t held = bytes.size() - 58;
  const uint64_t header = le32(bytes, 54);
  EXPECT_LE(header, held);
  EXPECT_GE(header + refresh, held) << "the header says " << header << " bytes of " << held;
  EXPECT_EQ(header % kFrameBytes, 0u);
  EXPECT_EQ(le32(bytes, 4), header + 50);
  EXPECT_EQ(le32(bytes, 46), header / kFrameBytes);
}

TEST_F(Encoders, SixteenBitChannelWritesSixteenBitPcm) {
  const uint32_t h = openSource(0x80220000u);
  const std::string out = tempPath("copy16.wav");
  const uint32_t e = enc().encodeStartFile(h, out.c_str(), kPcmQueue);
  ASSERT_NE(e, 0u);
  // Reading floats from a 16-bit channel still feeds the writer its format.
  readAll(h);
  EXPECT_TRUE(enc().encodeStop(e));
  const std::string bytes = readBytes(out);
  EXPECT_EQ(le32(bytes, 20) & 0xFFFF, 1u);
  EXPECT_EQ(le32(bytes, 40), uint32_t(kEncoderFrames) * 4);
  const auto back = decode(out);
  ASSERT_EQ(back.size(), source.size());
  for (size_t i = 0; i < source.size(); ++i)
    ASSERT_EQ(back[i], float(std::lrint(source[i] * 32768.0f)) / 32768.0f) << i;
}

TEST_F(Encoders, LongRecordingsContinueInNewPartsBelowTheCap) {
  ASSERT_FALSE(enc().encodeSetConfig(SND_ENCODE_CONFIG_PART_BYTES, 0x100000000ull));
  ASSERT_TRUE(enc().encodeSetConfig(SND_ENCODE_CONFIG_PART_BYTES, 150000));
  const uint32_t h = openSource();
  const std::string out = tempPath("long.wav");
  const uint32_t e = enc().encodeStartFile(h, out.c_str(), kPcmQueue);
  ASSERT_NE(e, 0u);
  readAll(h);
  EXPECT_TRUE(enc().encodeStop(e));
  enc().encodeSetConfig(SND_ENCODE_CONFIG_PART_BYTES, 0xFFFFFFFFull);
  // 400008 bytes of audio in parts of at most 150000 bytes: three files.
  std::vector<float> joined;
  for (const std::string& part : {out, tempPath("long-2.wav"), tempPath("long-3.wav")}) {
    const std::string bytes = readBytes(part);
    ASSERT_FALSE(bytes.empty()) << part;
    EXPECT_LE(bytes.size(), 150000u);
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(le32(bytes, 54), bytes.size() - 58);
    const auto samples = decode(part);
    joined.insert(joined.end(), samples.begin(), samples.end());
  }
  EXPECT_FALSE(exists(tempPath("long-4.wav")));
  EXPECT_EQ(joined, source);
}

TEST_F(Encoders, LameTurnsTheWavStreamIntoAnMp3OfTheSameLength) {
  const uint32_t h = openSource();
  const std::string out = tempPath("record.mp3");
  const char* argv[] = {"lame", "-b", "128", "-", out.c_str(), nullptr};
  const uint32_t e = enc().encodeStartCommand(h, argv, 0x80000200u);
  ASSERT_NE(e, 0u) << core().errorGetCode();
  readAll(h);
  EXPECT_TRUE(enc().encodeStop(e));
  core().streamFree(h);
  const uint32_t mp3 = core().streamCreateFile(out.c_str(), 0, 0, kEncoderFloatFlags);
  ASSERT_NE(mp3, 0u) << core().errorGetCode();
  EXPECT_EQ(lengthFrames(mp3), uint64_t(kEncoderFrames));
  // And it is our signal, in time (the encoder's delay is cut on decoding).
  const auto back = readAll(mp3);
  ASSERT_EQ(back.size(), source.size());
  double dot = 0, a = 0, b = 0;
  for (size_t i = 4000; i < back.size() - 4000; ++i) {
    dot += back[i] * source[i];
    a += back[i] * back[i];
    b += source[i] * source[i];
  }
  EXPECT_GT(dot / std::sqrt(a * b), 0.95);
  core().streamFree(mp3);
}

TEST_F(Encoders, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  const uint32_t h = openSource();
  const std::string name = "it's \"a\" $(touch pwned); `touch pwned2` & rm -rf x.mp3";
  const std::string out = tempPath(name);
  const char* argv[] = {"lame", "--quiet", "-b", "96", "-", out.c_str(), nullptr};
  const uint32_t e = enc().encodeStartCommand(h, argv, 0x80000200u);
  ASSERT_NE(e, 0u);
  readAll(h);
  EXPECT_TRUE(enc().encodeStop(e));
  EXPECT_TRUE(exists(out));
  EXPECT_FALSE(exists(tempPath("pwned")));
  EXPECT_FALSE(exists(tempPath("pwned2")));
  EXPECT_FALSE(exists("pwned"));
}

TEST_F(Encoders, ProgramsThatCannotStartOrStopEarlyFailQuietly) {
  const uint32_t h = openSource();
  const char* missing[] = {"/nonexistent/encoder", "-", nullptr};
  EXPECT_EQ(enc().encodeStartCommand(h, missing, 0x80000200u), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_CREATE);
  const char* none[] = {nullptr};
  EXPECT_EQ(enc().encodeStartCommand(h, none, 0), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_ILLPARAM);
  EXPECT_EQ(enc().encodeStartFile(h, tempPath("no/such/folder/x.wav").c_str(), kPcmQueue), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_CREATE);
  EXPECT_EQ(enc().encodeStartFile(h, tempPath("x.wav").c_str(), 0), 0u);  // PCM flag missing
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_ILLPARAM);
  EXPECT_EQ(enc().encodeStartFile(99, tempPath("y.wav").c_str(), kPcmQueue), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_HANDLE);

  // A program that ends without reading: writes fail (no SIGPIPE kills us)
  // and stopping reports the failure.
  const char* quitter[] = {"true", nullptr};
  const uint32_t e = enc().encodeStartCommand(h, quitter, 0x80000200u);
  ASSERT_NE(e, 0u);
  for (int i = 0; i < 3; ++i) {
    core().channelSetPosition(h, 0, SND_POS_BYTE);
    readAll(h);
  }
  EXPECT_FALSE(enc().encodeStop(e));
}

TEST_F(Encoders, StoppingInTheBackgroundStillWritesEverything) {
  const uint32_t h = openSource();
  const std::string out = tempPath("background.wav");
  const uint32_t e = enc().encodeStartFile(h, out.c_str(), kPcmQueue);
  ASSERT_NE(e, 0u);
  readAll(h);
  EXPECT_TRUE(enc().encodeStopEx(e, 1));
  EXPECT_EQ(enc().encodeIsActive(e), SND_ACTIVE_STOPPED);
  // A second stop finds nothing; the channel no longer feeds the file.
  EXPECT_FALSE(enc().encodeStop(e));
  core().channelSetPosition(h, 0, SND_POS_BYTE);
  readAll(h);
  core().streamFree(h);
  dj::snd::unbindModules();  // waits for the background writer
  ASSERT_TRUE(dj::snd::bindLinkedModules());
  EXPECT_EQ(decode(out), source);
}

// Recordings still being finished in the background when the modules end
// (the quit), into sinks that take nothing more: a file whose writes do not
// return, as on a disk gone with its hub or a hard network mount (a FIFO
// nobody reads), and an encoder that stopped reading. The end waits for
// them together for ten seconds at most, says in the log which recording
// was not finished and why, and returns while both still hang.
TEST_F(Encoders, TheEndWaitsOneBoundedTimeForRecordingsThatCannotBeFinished) {
  const uint32_t h = openSource();
  const std::string stuckFile = tempPath("stuck.wav");
  ASSERT_EQ(::mkfifo(stuckFile.c_str(), 0600), 0);
  const int reader = ::open(stuckFile.c_str(), O_RDONLY | O_NONBLOCK);  // never read
  ASSERT_GE(reader, 0);
  const std::string pidFile = tempPath("encoder.pid");
  const std::string script = "echo $$ > '" + pidFile + "'; exec sleep 300";
  const char* stuckEncoder[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  const uint32_t file = enc().encodeStartFile(h, stuckFile.c_str(), kPcmQueue);
  const uint32_t command = enc().encodeStartCommand(h, stuckEncoder, 0x80000200u);
  ASSERT_NE(file, 0u);
  ASSERT_NE(command, 0u);
  readAll(h);  // 400 kB for each, more than a pipe holds
  pid_t encoder = 0;
  for (int i = 0; i < 2000 && encoder <= 0; ++i) {
    encoder = pid_t(std::atol(readBytes(pidFile).c_str()));
    if (encoder <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(encoder, 0) << "the encoder never started";
  ASSERT_TRUE(enc().encodeStopEx(file, 1));
  ASSERT_TRUE(enc().encodeStopEx(command, 1));

  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  std::thread quit([&ended] {
    dj::snd::unbindModules();
    ended.set_value();
  });
  // A bound for each of them would take twenty seconds.
  const bool returned = end.wait_for(std::chrono::seconds(18)) == std::future_status::ready;
  const bool encoderStillWaits = ::kill(encoder, 0) == 0;
  // The sinks let go, so that whatever still writes into them fails.
  ::kill(encoder, SIGKILL);
  ::close(reader);
  quit.join();
  ASSERT_TRUE(returned) << "the end waited for recordings that cannot be finished";
  EXPECT_TRUE(encoderStillWaits);
  const std::vector<std::string> lines = logged();
  const std::string disk = "The recording \"" + stuckFile +
                           "\" could not be finished: its disk did not answer within 10 s.";
  const std::string pipe = "The recording \"/bin/sh -c " + script +
                           "\" could not be finished: its encoder did not take its input within "
                           "10 s.";
  for (const std::string& said : {disk, pipe})
    EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end()) << said;
}

TEST_F(Encoders, FreeingTheChannelFirstLeavesACompleteFile) {
  const uint32_t h = openSource();
  const std::string out = tempPath("freed.wav");
  const uint32_t e = enc().encodeStartFile(h, out.c_str(), kPcmQueue);
  ASSERT_NE(e, 0u);
  readAll(h);
  EXPECT_TRUE(core().streamFree(h));
  EXPECT_TRUE(enc().encodeStop(e));
  EXPECT_EQ(decode(out), source);
}

}  // namespace
}  // namespace dj::test
