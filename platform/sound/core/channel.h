#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound/soundapi.h"

namespace dj::snd::coremodule {

// One handle of the layer that produces audio: a decoded file now; user,
// push and mixer channels join later. The base keeps what every channel
// shares (format, DSP hooks, syncs, attributes) and turns frame reads into
// the byte-based data calls; a kind supplies frames.
class Channel {
 public:
  Channel(uint32_t rate, uint32_t channels, uint32_t flags);
  virtual ~Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  uint32_t rate() const { return m_rate; }
  uint32_t channels() const { return m_channels; }
  uint32_t flags() const { return m_flags; }
  // Bytes of one sample of the channel's own format.
  uint32_t sampleBytes() const;
  uint32_t frameBytes() const { return sampleBytes() * m_channels; }

  // The layer's calls; each returns with the last-error code set. Graph
  // channels (streams, mixers, splitters) override them lock-free.
  bool info(snd_channel_info* out);
  virtual uint64_t lengthBytes();
  virtual uint64_t positionBytes();
  virtual bool setPositionBytes(uint64_t bytes);
  virtual int32_t getData(void* buffer, uint32_t lengthAndFlags);
  virtual uint32_t isActive();
  virtual bool getAttribute(uint32_t attrib, float* value);
  virtual bool setAttribute(uint32_t attrib, float value);
  virtual uint32_t addSync(uint32_t handle, uint32_t type, uint64_t param, snd_sync_proc proc,
                           void* user);
  virtual bool removeSync(uint32_t sync);
  virtual uint32_t addDsp(uint32_t handle, snd_dsp_proc proc, void* user, int priority);
  virtual bool removeDsp(uint32_t dsp);
  uint64_t filePosition(uint32_t mode);  // UINT64_MAX when not a file stream
  // A copy of the file's metadata text for `key` into `out` (see
  // streamGetTag); its full length, 0 when it has none.
  uint32_t fileTag(const char* key, char* out, uint32_t size);
  // Play control of a kind that runs on its own (a recording); graph
  // channels play on their device instead. A file stream only decodes.
  virtual bool play(bool restart);
  virtual bool pause();
  virtual bool stop();

  void setHandle(uint32_t handle) { m_handle = handle; }
  uint32_t handle() const { return m_handle; }

 protected:
  // Called with the channel's lock held.
  virtual int64_t lengthFrames() = 0;  // -1 when not known
  virtual int64_t positionFrames() = 0;
  virtual bool seekFrames(int64_t frame) = 0;  // sets the last error on failure
  // Fills up to `frames` interleaved float frames; returns how many (0 at
  // the end, or with the last error set when the source cannot be read any
  // more), or -1 on a read failure (last error set).
  virtual int64_t readFrames(float* out, int64_t frames) = 0;
  virtual const char* fileName() const { return nullptr; }
  virtual uint64_t fileSize() const { return UINT64_MAX; }
  virtual uint64_t fileOffset() { return UINT64_MAX; }
  virtual uint32_t originalResolution() const { return 0; }
  // The file's metadata text for `key`, null when none; valid until the
  // next call on the channel.
  virtual const char* tag(const char* /*key*/) const { return nullptr; }

 private:
  struct Sync {
    uint32_t id;
    uint32_t type;
    int64_t frame;
    snd_sync_proc proc;
    void* user;
  };
  struct Dsp {
    uint32_t id;
    snd_dsp_proc proc;
    void* user;
    int priority;
  };

  void fireSyncs(int64_t before, int64_t after, int64_t length);

  const uint32_t m_rate;
  const uint32_t m_channels;
  const uint32_t m_flags;
  uint32_t m_handle = 0;
  float m_volume = 1.0f;
  std::mutex m_mutex;  // one caller at a time: reads, seeks, hook changes
  std::vector<Sync> m_syncs;
  std::vector<Dsp> m_dsps;  // highest priority first
  std::vector<float> m_scratch;
  uint32_t m_nextId = 1;
};

}  // namespace dj::snd::coremodule
