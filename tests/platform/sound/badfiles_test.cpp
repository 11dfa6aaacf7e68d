// Damaged and unsuitable files: each gives an error code or, when enough of
// it is audio, plays what is there; none may crash (these run under
// AddressSanitizer too).

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "tests/platform/sound/audiofixtures.h"
#include "tests/platform/sound/soundtestbase.h"

namespace dj::test {
namespace {

constexpr uint32_t kOpenFlags = 0x80220110u;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

class BadFiles : public SoundTest {
 protected:
  // Opens `path`; when it opens, reads it straight and after a seek and
  // checks the reads keep to the length. Returns the open's error code.
  int openAndPlay(const std::string& path, bool compareSeek = true) {
    const uint32_t flags = kOpenFlags;
    const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, flags);
    const int error = core().errorGetCode();
    if (!h) return error;
    snd_channel_info info{};
    EXPECT_TRUE(core().channelGetInfo(h, &info));
    const uint64_t length = lengthFrames(h);
    EXPECT_GT(length, 0u);
    const auto all = readAll(h);
    EXPECT_EQ(all.size(), length * info.chans) << path;
    EXPECT_EQ(core().errorGetCode(), SND_ERROR_ENDED);
    EXPECT_TRUE(core().channelSetPosition(h, length / 2 * info.chans * 4, SND_POS_BYTE));
    const auto tail = readAll(h);
    EXPECT_EQ(tail.size(), (length - length / 2) * info.chans);
    if (compareSeek && tail.size() == (length - length / 2) * info.chans) {
      EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.end() - ptrdiff_t(tail.size()))) << path;
    }
    EXPECT_TRUE(core().streamFree(h));
    return SND_OK;
  }
};

TEST_F(BadFiles, MissingEmptyAndFolderGiveTheirCodes) {
  EXPECT_EQ(core().streamCreateFile(tempPath("nothing.mp3").c_str(), 0, 0, kOpenFlags), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_FILEOPEN);
  EXPECT_EQ(core().streamCreateFile(tempPath("").c_str(), 0, 0, kOpenFlags), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_FILEOPEN);
  EXPECT_EQ(core().streamCreateFile(nullptr, 0, 0, kOpenFlags), 0u);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_FILEOPEN);
  for (const char* name : {"empty.mp3", "empty.wav", "empty"}) {
    writeBytes(tempPath(name), "");
    EXPECT_EQ(core().streamCreateFile(tempPath(name).c_str(), 0, 0, kOpenFlags), 0u) << name;
    EXPECT_EQ(core().errorGetCode(), SND_ERROR_EMPTY) << name;
  }
}

TEST_F(BadFiles, GarbageIsNotAudio) {
  std::mt19937 random(7);
  std::string noise(40000, '\0');
  for (char& c : noise) c = char(random());
  const std::string text = "This is not a song.\n";
  for (const char* suffix : {"mp3", "wav", "ogg", "m4a", "flac", "wma", "aac", "aif", "txt"}) {
    const std::string noisy = tempPath(std::string("noise.") + suffix);
    writeBytes(noisy, noise);
    EXPECT_EQ(core().streamCreateFile(noisy.c_str(), 0, 0, kOpenFlags), 0u) << noisy;
    EXPECT_EQ(core().errorGetCode(), SND_ERROR_FILEFORM) << noisy;
    const std::string words = tempPath(std::string("words.") + suffix);
    writeBytes(words, text);
    EXPECT_EQ(core().streamCreateFile(words.c_str(), 0, 0, kOpenFlags), 0u) << words;
    EXPECT_EQ(core().errorGetCode(), SND_ERROR_FILEFORM) << words;
  }
}

// The decoder's own words on a file it refuses ("misdetection possible",
// "moov atom not found") are debug notes: the open's error code is the word
// on that fault, and its caller says it. Errors the decoder names while
// it plays damaged data to the end are the only word on that damage: they
// stay warnings.
TEST_F(BadFiles, TheDecodersOwnWordsOnARefusedFileAreDebugNotes) {
  const auto decoderLines = [this](int level) {
    std::vector<std::string> lines;
    for (const auto& [at, text] : loggedWithLevels())
      if (at == level && text.rfind("[", 0) == 0) lines.push_back(text);
    return lines;
  };
  const auto signal = testSignal(22050, 2, 44100);
  const std::string m4a = tempPath("whole.m4a");
  ASSERT_EQ(writeAudioFile(m4a, "m4a", 44100, 2, signal), "");
  const std::string mp3 = tempPath("whole.mp3");
  ASSERT_EQ(writeAudioFile(mp3, "mp3", 44100, 2, signal), "");
  std::string noise(40000, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = char(random());
  const struct {
    const char* name;
    std::string bytes;
    const char* said;  // part of a line the decoder says
  } refused[] = {
      {"noise.mp3", noise, "misdetection possible"},
      {"no-moov.m4a", readBytes(m4a).substr(0, 700), "moov atom not found"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    clearLogged();
    writeBytes(tempPath(c.name), c.bytes);
    EXPECT_EQ(core().streamCreateFile(tempPath(c.name).c_str(), 0, 0, kOpenFlags), 0u);
    EXPECT_EQ(core().errorGetCode(), SND_ERROR_FILEFORM);
    const std::vector<std::string> notes = decoderLines(SND_LOG_DEBUG);
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const std::string& line) {
      return line.find(c.said) != std::string::npos;
    })) << ::testing::PrintToString(logged());
    for (int level : {SND_LOG_INFO, SND_LOG_WARNING, SND_LOG_ERROR})
      EXPECT_EQ(decoderLines(level), std::vector<std::string>{}) << level;
  }

  // Damage in the middle of an MP3 that still plays to its end.
  clearLogged();
  std::string bytes = readBytes(mp3);
  for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 2000; ++i) bytes[i] = char(random());
  const std::string damaged = tempPath("damaged.mp3");
  writeBytes(damaged, bytes);
  EXPECT_EQ(openAndPlay(damaged, false), SND_OK);
  EXPECT_FALSE(decoderLines(SND_LOG_WARNING).empty()) << ::testing::PrintToString(logged());
}

TEST_F(BadFiles, TruncatedFilesOpenWithWhatIsLeftOrFail) {
  const auto signal = testSignal(22050, 2, 44100);
  for (const char* kind : {"wav", "aiff", "flac", "mp3", "ogg", "aac", "m4a", "wma"}) {
    const std::string whole = tempPath(std::string("whole.") + kind);
    ASSERT_EQ(writeAudioFile(whole, kind, 44100, 2, signal), "");
    const std::string bytes = readBytes(whole);
    for (size_t cut : {size_t(12), size_t(60), size_t(700), bytes.size() / 2, bytes.size() - 1}) {
      const std::string path = tempPath(std::string("cut.") + kind);
      writeBytes(path, bytes.substr(0, cut));
      const int error = openAndPlay(path);
      EXPECT_TRUE(error == SND_OK || error == SND_ERROR_FILEFORM)
          << kind << " cut at " << cut << ": " << error;
    }
  }
}

TEST_F(BadFiles, DamagedDataPlaysToTheEnd) {
  // Whatever the demuxer still finds is played; what fails to decode is
  // silence. A decoder may come out of the damage differently after a seek,
  // so only the lengths are compared.
  const auto signal = testSignal(22050, 2, 44100);
  for (const char* kind : {"wav", "flac", "mp3", "ogg", "aac", "m4a", "wma"}) {
    const std::string path = tempPath(std::string("damaged.") + kind);
    ASSERT_EQ(writeAudioFile(path, kind, 44100, 2, signal), "");
    std::string bytes = readBytes(path);
    std::mt19937 random(11);
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 2000; ++i) bytes[i] = char(random());
    writeBytes(path, bytes);
    const int error = openAndPlay(path, false);
    EXPECT_TRUE(error == SND_OK || error == SND_ERROR_FILEFORM) << kind << ": " << error;
  }
}

TEST_F(BadFiles, AFileCutWhileOpenReadsNothingMoreInsteadOfSilence) {
  const std::string path = tempPath("shrinking.flac");
  ASSERT_EQ(writeAudioFile(path, "flac", 44100, 2, testSignal(220500, 2, 44100)), "");
  const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kOpenFlags);
  ASSERT_NE(h, 0u);
  const uint64_t length = lengthFrames(h);
  ASSERT_EQ(readFrames(h, 2, 1000).size(), 2000u);
  ASSERT_EQ(::truncate(path.c_str(), 2000), 0);
  std::vector<float> block(8192);
  uint64_t frames = 1000;
  int32_t got = 0;
  while ((got = core().channelGetData(h, block.data(), uint32_t(block.size() * 4))) > 0)
    frames += uint32_t(got) / 8;
  // What the reader had buffered comes out; then 0 bytes, not the end, so a
  // player can see its file is gone.
  EXPECT_EQ(got, 0);
  EXPECT_EQ(core().errorGetCode(), SND_ERROR_FILEOPEN);
  EXPECT_LT(frames, length);
  EXPECT_EQ(core().channelGetData(h, block.data(), uint32_t(block.size() * 4)), 0);
  EXPECT_EQ(core().channelIsActive(h), SND_ACTIVE_PLAYING);
  core().streamFree(h);
}

TEST_F(BadFiles, ReadsAfterAFailedSeekOnAVanishedFileFailQuietly) {
  // The seek has to reopen the file, which is gone: later reads and seeks
  // must fail with an error, never touch the closed demuxer.
  const std::string path = tempPath("vanishing.mp3");
  ASSERT_EQ(writeAudioFile(path, "mp3", 44100, 2, testSignal(220500, 2, 44100)), "");
  const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kOpenFlags);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(readFrames(h, 2, 1000).size(), 2000u);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  std::vector<float> block(8192);
  for (uint64_t frame : {150000u, 10u, 100000u}) {
    core().channelSetPosition(h, frame * 8, SND_POS_BYTE);
    // What was buffered may still come out; then the reads stop.
    int32_t got = 1;
    for (int i = 0; i < 100 && got > 0; ++i)
      got = core().channelGetData(h, block.data(), uint32_t(block.size() * 4));
    EXPECT_LE(got, 0);
  }
  core().streamFree(h);
}

// A tag of 100,000 frames (2.9 MB) in front of a short MP3: the file opens
// promptly and plays as it does without the tag. Opened in a child, so
// that an open held by the tag ends with the wait's bound.
TEST_F(BadFiles, AHugeTagDoesNotHoldTheOpen) {
  const std::string plain = tempPath("plain.mp3");
  ASSERT_EQ(writeAudioFile(plain, "mp3", 44100, 2, testSignal(22050, 2, 44100)), "");
  const uint32_t h = core().streamCreateFile(plain.c_str(), 0, 0, kOpenFlags);
  ASSERT_NE(h, 0u);
  const std::vector<float> expected = readAll(h);
  core().streamFree(h);
  const std::string tagged = tempPath("tagged.mp3");
  const std::string tag = id3v2Tag(100000);
  ASSERT_GT(tag.size(), 2500000u);
  writeBytes(tagged, tag + readBytes(plain));

  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(done[0]);
    const uint32_t t = core().streamCreateFile(tagged.c_str(), 0, 0, kOpenFlags);
    const char result = !t ? 'o' : readAll(t) == expected ? 'y' : 'd';
    (void)!::write(done[1], &result, 1);
    ::_exit(0);
  }
  ::close(done[1]);
  pollfd wait{done[0], POLLIN, 0};
  const int ready = ::poll(&wait, 1, 60000);
  char result = 't';
  if (ready == 1 && ::read(done[0], &result, 1) != 1) result = 'c';
  if (ready != 1) ::kill(child, SIGKILL);
  ::close(done[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // t: still opening after a minute; o: not opened; d: other samples; c: crashed.
  EXPECT_EQ(result, 'y');
}

TEST_F(BadFiles, MoreThanTwoChannelsRefusedOnlyWhenAsked) {
  const auto signal = testSignal(8000, 7, 44100);
  for (const char* kind : {"wav", "flac"}) {
    const std::string path = tempPath(std::string("seven.") + kind);
    ASSERT_EQ(writeAudioFile(path, kind, 44100, 7, signal), "");
    EXPECT_EQ(core().streamCreateFile(path.c_str(), 0, 0, kOpenFlags | SND_STREAM_MAX_STEREO), 0u);
    EXPECT_EQ(core().errorGetCode(), SND_ERROR_CHANNELS);
    const uint32_t h = core().streamCreateFile(path.c_str(), 0, 0, kOpenFlags);
    ASSERT_NE(h, 0u);
    snd_channel_info info{};
    ASSERT_TRUE(core().channelGetInfo(h, &info));
    EXPECT_EQ(info.chans, 7u);
    EXPECT_EQ(readAll(h).size(), 8000u * 7);
    core().streamFree(h);
  }
}

// A file's look (the header and the first block, as an import takes it)
// and a deck's open (every packet counted) give one verdict: a file no deck
// plays is never taken in as a track. Two damaged MP3s from other
// programs' test suites (media/README), whose first frame decodes but
// leaves nothing once the encoder's delay is cut, and MP3s cut to a few
// frames.
TEST_F(BadFiles, TheLookAndTheDecksOpenAgreeOnEveryFile) {
  const std::string whole = tempPath("whole.mp3");
  ASSERT_EQ(writeAudioFile(whole, "mp3", 44100, 2, testSignal(22050, 2, 44100)), "");
  const std::string bytes = readBytes(whole);
  struct Case {
    std::string path;
    bool refused;  // by both
  };
  std::vector<Case> cases{{mediaFile("itunes10.mp3"), true},
                          {mediaFile("lame397v9short.mp3"), true}};
  for (size_t cut : {size_t(300), size_t(700), size_t(1500), size_t(4000)}) {
    cases.push_back({tempPath("cut" + std::to_string(cut) + ".mp3"), cut < 1500});
    writeBytes(cases.back().path, bytes.substr(0, cut));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int verdicts[2] = {};
    for (int look = 0; look < 2; ++look) {
      const uint32_t h = core().streamCreateFile(c.path.c_str(), 0, 0,
                                                 kOpenFlags | (look ? SND_STREAM_PROBE : 0u));
      verdicts[look] = h ? SND_OK : core().errorGetCode();
      if (h) {
        EXPECT_TRUE(core().streamFree(h));
      }
    }
    EXPECT_EQ(verdicts[1], verdicts[0]) << "the look's verdict, then the deck's";
    EXPECT_EQ(verdicts[0] != SND_OK, c.refused) << "error " << verdicts[0];
  }
}

}  // namespace
}  // namespace dj::test
