/*
 * Binds the linked sound modules for the length of each test and gives tests their log and decoded
 * audio. Messages arrive through collect(), which finds the fixture by its user pointer; the list
 * is shared under one mutex, and readers get copies.
 */
#include "tests/platform/sound/soundtestbase.h"

#include "platform/sound/soundlinked.h"
#include "tests/support/testenv.h"

namespace dj::test {

void SoundTest::SetUp() { ASSERT_TRUE(dj::snd::bindLinkedModules(&SoundTest::collect, this)); }

void SoundTest::TearDown() { dj::snd::unbindModules(); }

void SoundTest::collect(void* user, int level, const char* message) {
  auto* self = static_cast<SoundTest*>(user);
  std::lock_guard lock(self->m_logMutex);
  self->m_log.emplace_back(level, message);
}

std::vector<std::string> SoundTest::logged() {
  std::lock_guard lock(m_logMutex);
  std::vector<std::string> lines;
  for (const auto& line : m_log) lines.push_back(line.second);
  return lines;
}

std::vector<std::pair<int, std::string>> SoundTest::loggedWithLevels() {
  std::lock_guard lock(m_logMutex);
  return m_log;
}

void SoundTest::clearLogged() {
  std::lock_guard lock(m_logMutex);
  m_log.clear();
}

std::string SoundTest::tempPath(const std::string& name) {
  return homeDir().toStdString() + "/" + name;
}

uint64_t SoundTest::lengthFrames(uint32_t handle) {
  snd_channel_info info{};
  if (!dj::snd::core().channelGetInfo(handle, &info)) return 0;
  const uint32_t sampleBytes = (info.flags & SND_SAMPLE_FLOAT) ? 4 : 2;
  // Bytes to frames: 192000 bytes of 16-bit stereo are 192000 / (2 * 2) = 48000 frames.
  return dj::snd::core().channelGetLength(handle, SND_POS_BYTE) / (sampleBytes * info.chans);
}

std::vector<float> SoundTest::readFrames(uint32_t handle, uint32_t channels, int64_t frames) {
  std::vector<float> out(size_t(frames) * channels);
  size_t have = 0;
  while (have < out.size()) {
    // Asks for at most 8192 frames a call, in bytes: 65536 for stereo. The float flag is added to
    // this length in the same argument.
    const uint32_t want =
        uint32_t(std::min<size_t>(out.size() - have, 8192 * channels) * sizeof(float));
    const int32_t got =
        dj::snd::core().channelGetData(handle, out.data() + have, want | SND_DATA_FLOAT);
    // The end and an error both stop here, so the result may be shorter than asked and is cut to
    // what came.
    if (got <= 0) break;
    have += size_t(got) / sizeof(float);
  }
  out.resize(have);
  return out;
}

std::vector<float> SoundTest::readAll(uint32_t handle) {
  std::vector<float> out;
  // 8195 floats is no whole number of stereo frames, so only the returned byte count tells how
  // much to append.
  std::vector<float> block(4096 * 2 + 3);
  for (;;) {
    const int32_t got = dj::snd::core().channelGetData(
        handle, block.data(), uint32_t(block.size() * sizeof(float)) | SND_DATA_FLOAT);
    if (got <= 0) break;
    out.insert(out.end(), block.begin(), block.begin() + got / int32_t(sizeof(float)));
  }
  return out;
}

}  // namespace dj::test
