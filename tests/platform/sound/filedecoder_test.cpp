// The decoder module's file reader on its own: an open that runs past its
// time limit ends with a timeout, not a file taken for damaged.

#include "platform/sound/decode/filedecoder.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dj::test
