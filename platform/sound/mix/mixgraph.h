#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/sound/mix/mixer.h"
#include "platform/sound/mix/splitter.h"

namespace dj::snd::mixmodule {

// The mix module's bookkeeping: which mixers and splitters it made, which
// channel sits in which mixer, which splitters read which source. Every
// call runs on a control thread under one (recursive: freeing a source
// frees its splitters through core, which calls back) lock; renders never
// take it.
class MixGraph {
 public:
  void bind(const snd_core_api* core);
  void shutdown();

  uint32_t createMixer(uint32_t freq, uint32_t chans, uint32_t flags);
  bool addChannel(uint32_t mixer, uint32_t channel, uint32_t flags);
  bool removeChannel(uint32_t channel);
  uint32_t channelFlags(uint32_t channel, uint32_t flags, uint32_t mask);
  bool setMatrix(uint32_t channel, const float* matrix);
  uint32_t mixerOf(uint32_t channel);
  uint32_t createSplitter(uint32_t channel, uint32_t flags, const int* chanmap);
  uint64_t realigns(uint32_t splitter);
  bool lock(uint32_t handle, bool on);
  void freeing(uint32_t handle);

 private:
  void fail(int code) const { m_core->errorSetCode(code); }
  void ok() const { m_core->errorSetCode(SND_OK); }
  // Whether rendering `handle` may render `target` (plugging would loop).
  bool reaches(uint32_t handle, uint32_t target, int depth = 0);

  const snd_core_api* m_core = nullptr;
  std::recursive_mutex m_mutex;
  std::map<uint32_t, Mixer*> m_mixers;                // owned by their core channels
  std::map<uint32_t, Mixer*> m_pluggedIn;             // input channel -> its mixer
  std::map<uint32_t, Splitter*> m_splitters;          // owned by their core channels
  std::map<uint32_t, std::set<uint32_t>> m_splitsOf;  // source -> its splitters
  std::map<uint32_t, std::weak_ptr<SplitSource>> m_sources;
};

}  // namespace dj::snd::mixmodule
