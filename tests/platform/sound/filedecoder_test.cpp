// The decoder module's file reader on its own: an open that runs past its
// time limit ends with a timeout, not a file taken for damaged; a file the
// demuxer would take longer than that to refuse is refused before.

#include "platform/sound/decode/filedecoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/sound/decode/decodelog.h"
#include "tests/platform/sound/audiofixtures.h"
#include "tests/platform/sound/soundtestbase.h"

namespace dj::test {
namespace {

using dj::snd::decodemodule::FileDecoder;

class FileDecoderTest : public SoundTest {
 protected:
  void TearDown() override {
    FileDecoder::setOpenTimeLimit(FileDecoder::kOpenTimeLimit);
    SoundTest::TearDown();
  }
};

TEST_F(FileDecoderTest, AnOpenPastItsTimeLimitEndsWithATimeout) {
  const std::string path = tempPath("short.mp3");
  ASSERT_EQ(writeAudioFile(path, "mp3", 44100, 2, testSignal(4410, 2, 44100)), "");
  FileDecoder::setOpenTimeLimit(std::chrono::milliseconds(0));
  EXPECT_EQ(FileDecoder::open(path, SND_SAMPLE_FLOAT), nullptr);
  EXPECT_EQ(snd::decodemodule::lastError(), SND_ERROR_TIMEOUT);
  FileDecoder::setOpenTimeLimit(FileDecoder::kOpenTimeLimit);
  const auto decoder = FileDecoder::open(path, SND_SAMPLE_FLOAT);
  ASSERT_NE(decoder, nullptr);
  EXPECT_GT(decoder->lengthFrames(), 0);
}

// A leading tag whose size claims past the end of the file takes all the
// file to the demuxer, which parses a tag of 100,000 frames in time that
// grows with their square and held the open well past its limit (27 s at
// 10 s): nothing of such a file is audio, it is refused at once as no file
// it can read, not after the limit.
TEST_F(FileDecoderTest, ALeadingTagClaimingPastTheEndIsRefusedAtOnce) {
  const std::string plain = tempPath("plain.mp3");
  ASSERT_EQ(writeAudioFile(plain, "mp3", 44100, 2, testSignal(22050, 2, 44100)), "");
  std::ifstream in(plain, std::ios::binary);
  const std::string audio((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(audio.empty());
  const std::string path = tempPath("claims-past-the-end.mp3");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << id3v2Tag(100000, int(audio.size()) + 65536) << audio;

  FileDecoder::setOpenTimeLimit(std::chrono::seconds(1));
  EXPECT_EQ(FileDecoder::open(path, SND_SAMPLE_FLOAT), nullptr);
  EXPECT_EQ(snd::decodemodule::lastError(), SND_ERROR_FILEFORM);
}

}  // namespace
}  // namespace dj::test
