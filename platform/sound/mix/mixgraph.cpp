/*
 * Keeps the tables that tie mixers, splitters and their source channels together by handle, and
 * turns control calls into changes of that graph. A new Mixer or Splitter is wrapped in a core
 * node, whose procs lead back to its render and, at the end, delete it. The tables hold plain
 * pointers to these objects, so freeing() has to take a handle out of them before its object goes.
 * Control calls run under m_mutex and fail until bind() has given a core; the render procs take no
 * lock here.
 */
#include "platform/sound/mix/mixgraph.h"

#include "platform/realtime/nonblocking.h"

namespace dj::snd::mixmodule {

namespace {

uint32_t renderMixer(void* node, float* out, uint32_t frames) DJ_NONBLOCKING {
  return static_cast<Mixer*>(node)->render(out, frames);
}
void destroyMixer(void* node) { delete static_cast<Mixer*>(node); }
const snd_node_procs kMixerProcs = {renderMixer, destroyMixer, nullptr};

uint32_t renderSplitter(void* node, float* out, uint32_t frames) DJ_NONBLOCKING {
  return static_cast<Splitter*>(node)->render(out, frames);
}
void destroySplitter(void* node) { delete static_cast<Splitter*>(node); }
void resetSplitter(void* node) { static_cast<Splitter*>(node)->reset(); }
const snd_node_procs kSplitterProcs = {renderSplitter, destroySplitter, resetSplitter};

}  // namespace

void MixGraph::bind(const snd_core_api* core) {
  std::lock_guard lock(m_mutex);
  m_core = core;
}

// Only freeing() erases single entries from these two maps, so the loops end because streamFree()
// leads back to it. That happens with m_mutex held, so the mutex must let the same thread in
// again. begin() is read afresh each time, as freeing one splitter can also take out splitters fed
// by it.
void MixGraph::shutdown() {
  std::lock_guard lock(m_mutex);
  if (!m_core) return;
  // Splitters first (their sources may be mixers), then the mixers.
  while (!m_splitters.empty()) m_core->streamFree(m_splitters.begin()->first);
  while (!m_mixers.empty()) m_core->streamFree(m_mixers.begin()->first);
  m_pluggedIn.clear();
  m_splitsOf.clear();
  m_sources.clear();
  m_core = nullptr;
}

uint32_t MixGraph::createMixer(uint32_t freq, uint32_t chans, uint32_t flags) {
  std::lock_guard lock(m_mutex);
  if (!m_core) return 0;
  if (chans == 0 || chans > kMaxChannels) {
    fail(SND_ERROR_FORMAT);
    return 0;
  }
  auto* mixer = new Mixer(m_core, freq, chans, flags);
  const uint32_t handle = m_core->nodeCreate(&kMixerProcs, mixer, freq, chans, flags);
  // Without a handle no node took the mixer over, so it is deleted here.
  if (!handle) {
    delete mixer;
    return 0;
  }
  mixer->setHandle(handle);
  m_mixers[handle] = mixer;
  ok();
  return handle;
}

// Walks from `handle` towards what feeds it, through a mixer's inputs and a splitter's source, and
// tells whether `target` is among them. With mixer A already plugged into B, adding B to A asks
// reaches(B, A), finds A among B's inputs and is refused; otherwise each render would call the
// other without end. The caller holds m_mutex.
bool MixGraph::reaches(uint32_t handle, uint32_t target, int depth) {
  if (handle == target) return true;
  if (depth > 64) return true;  // deeper than any sane graph: refuse
  if (auto m = m_mixers.find(handle); m != m_mixers.end())
    for (uint32_t in : m->second->inputHandles())
      if (reaches(in, target, depth + 1)) return true;
  if (auto s = m_splitters.find(handle); s != m_splitters.end())
    return reaches(s->second->source()->handle(), target, depth + 1);
  return false;
}

bool MixGraph::addChannel(uint32_t mixerHandle, uint32_t channel, uint32_t flags) {
  std::lock_guard lock(m_mutex);
  if (!m_core) return false;
  auto m = m_mixers.find(mixerHandle);
  if (m == m_mixers.end()) {
    fail(SND_ERROR_HANDLE);
    return false;
  }
  snd_channel_info info{};
  if (!m_core->channelGetInfo(channel, &info)) return false;  // SND_ERROR_HANDLE
  if (!(info.flags & SND_STREAM_DECODE)) {
    fail(SND_ERROR_DECODE);
    return false;
  }
  // A channel sits in one mixer at a time, and only once: m_pluggedIn has room for one mixer per
  // channel, and removeInput() takes out just the first match.
  if (m_pluggedIn.count(channel)) {
    fail(SND_ERROR_ALREADY);
    return false;
  }
  if (reaches(channel, mixerHandle)) {
    fail(SND_ERROR_ILLPARAM);
    return false;
  }
  // Acquired after the other checks, so their early returns have nothing to release. The
  // MixerInput made below releases the node in its destructor.
  snd_node* node = m_core->nodeAcquire(channel);
  if (!node) return false;  // not a graph channel: SND_ERROR_ILLTYPE
  Mixer* mixer = m->second;
  mixer->addInput(
      std::make_shared<MixerInput>(m_core, node, channel, mixer->rate(), mixer->channels(), flags));
  m_pluggedIn[channel] = mixer;
  ok();
  return true;
}

bool MixGraph::removeChannel(uint32_t channel) {
  std::lock_guard lock(m_mutex);
  if (!m_core) return false;
  auto it = m_pluggedIn.find(channel);
  if (it == m_pluggedIn.end()) {
    fail(SND_ERROR_HANDLE);
    return false;
  }
  Mixer* mixer = it->second;
  m_pluggedIn.erase(it);
  mixer->removeInput(channel);
  ok();
  return true;
}

// Only the pause bit can be changed, and only when `mask` names it; a mask of 0 just reads the
// flags. Failure is UINT32_MAX because 0 is a valid set of flags.
uint32_t MixGraph::channelFlags(uint32_t channel, uint32_t flags, uint32_t mask) {
  std::lock_guard lock(m_mutex);
  if (!m_core) return UINT32_MAX;
  auto it = m_pluggedIn.find(channel);
  if (it == m_pluggedIn.end()) {
    fail(SND_ERROR_HANDLE);
    return UINT32_MAX;
  }
  // Found for a plugged channel, since m_pluggedIn and the mixer's list change together under
  // m_mutex.
  auto input = it->second->input(channel);
  if (mask & SND_MIXER_CHAN_PAUSE) input->setPaused(flags & SND_MIXER_CHAN_PAUSE);
  ok();
  return input->flags();
}

// `matrix` must hold mixer channels times input channels floats, one row per mixer channel: a
// stereo input in a four-channel mixer needs 8, with input 1 to output 2 at index 2 * 2 + 1 = 5.
// One value that is not finite refuses the whole matrix and leaves the old one in use.
bool MixGraph::setMatrix(uint32_t channel, const float* matrix) {
  std::lock_guard lock(m_mutex);
  if (!m_core) return false;
  auto it = m_pluggedIn.find(channel);
  if (it == m_pluggedIn.end()) {
    fail(SND_ERROR_HANDLE);
    return false;
  }
  auto input = it->second->input(channel);
  if (!(input->flags() & SND_MIXER_CHAN_MATRIX)) {
    fail(SND_ERROR_NOTAVAIL);
    return false;
  }
  if (!matrix || !input->setMatrix(matrix)) {
    fail(SND_ERROR_ILLPARAM);
    return false;
  }
  ok();
  return true;
}

uint32_t MixGraph::mixerOf(uint32_t channel) {
  std::lock_guard lock(m_mutex);
  if (!m_core) return 0;
  auto it = m_pluggedIn.find(channel);
  if (it == m_pluggedIn.end()) {
    fail(SND_ERROR_HANDLE);
    return 0;
  }
  ok();
  return it->second->handle();
}

uint64_t MixGraph::realigns(uint32_t splitter) {
  std::lock_guard lock(m_mutex);
  const auto found = m_splitters.find(splitter);
  if (found == m_splitters.end()) {
    if (m_core) fail(SND_ERROR_HANDLE);
    return UINT64_MAX;
  }
  ok();
  return found->second->source()->realigns();
}

// `chanmap` lists source channels up to the first negative entry: {1, 0, -1} gives the map {1, 0}
// on a stereo source and is refused on a mono one, which has no channel 1. Null takes every source
// channel in order.
uint32_t MixGraph::createSplitter(uint32_t channel, uint32_t flags, const int* chanmap) {
  std::lock_guard lock(m_mutex);
  if (!m_core) return 0;
  snd_channel_info info{};
  if (!m_core->channelGetInfo(channel, &info)) return 0;
  if (!(info.flags & SND_STREAM_DECODE)) {
    fail(SND_ERROR_DECODE);
    return 0;
  }
  std::vector<int> map;
  if (chanmap) {
    for (const int* c = chanmap; *c >= 0; ++c) {
      // The size limit also stops the walk at the 33rd entry of a list that has no end mark.
      if (uint32_t(*c) >= info.chans || map.size() >= kMaxChannels) {
        fail(SND_ERROR_ILLPARAM);
        return 0;
      }
      map.push_back(*c);
    }
  } else {
    for (uint32_t c = 0; c < info.chans; ++c) map.push_back(int(c));
  }
  if (map.empty()) {
    fail(SND_ERROR_ILLPARAM);
    return 0;
  }
  // Splitters of one channel share a SplitSource, so a second one acquires no further node. The
  // table's reference does not keep the source alive; when it has expired, a new one is made.
  std::shared_ptr<SplitSource> source = m_sources[channel].lock();
  if (!source) {
    snd_node* node = m_core->nodeAcquire(channel);
    if (!node) return 0;
    source = std::make_shared<SplitSource>(m_core, node, info.freq);
    m_sources[channel] = source;
  }
  auto* splitter = new Splitter(source, std::move(map));
  const uint32_t handle = m_core->nodeCreate(&kSplitterProcs, splitter, source->rate(),
                                             splitter->channels(), flags | SND_SAMPLE_FLOAT);
  if (!handle) {
    delete splitter;
    return 0;
  }
  splitter->setHandle(handle);
  m_splitters[handle] = splitter;
  m_splitsOf[channel].insert(handle);
  ok();
  return handle;
}

// The handle is only checked to exist; graphHold() takes none, so the hold is not tied to that
// channel.
bool MixGraph::lock(uint32_t handle, bool on) {
  std::lock_guard lock(m_mutex);
  if (!m_core) return false;
  snd_channel_info info{};
  if (!m_core->channelGetInfo(handle, &info)) return false;
  if (!m_core->graphHold(on ? 1 : 0)) {
    fail(SND_ERROR_NOTAVAIL);  // not locked
    return false;
  }
  ok();
  return true;
}

// Takes a handle out of each role it may have: plugged input, split channel, mixer, splitter. One
// handle can have several, such as a mixer that is itself plugged in and split, so no section
// returns early.
void MixGraph::freeing(uint32_t handle) {
  std::lock_guard lock(m_mutex);
  if (!m_core) return;
  if (auto it = m_pluggedIn.find(handle); it != m_pluggedIn.end()) {
    Mixer* mixer = it->second;
    m_pluggedIn.erase(it);
    mixer->removeInput(handle);
  }
  if (auto it = m_splitsOf.find(handle); it != m_splitsOf.end()) {
    // A copy, because each streamFree() comes back here for the splitter and erases it from the
    // original set. The last one erases the set's entry too, so what follows goes by key and not
    // by `it`.
    const std::set<uint32_t> splitters = it->second;
    for (uint32_t s : splitters) m_core->streamFree(s);
    m_splitsOf.erase(handle);
    m_sources.erase(handle);
  }
  if (auto it = m_mixers.find(handle); it != m_mixers.end()) {
    Mixer* mixer = it->second;
    // The inputs are unplugged, not freed, and may be added to another mixer afterwards.
    for (uint32_t in : mixer->inputHandles()) m_pluggedIn.erase(in);
    mixer->removeAll();
    m_mixers.erase(it);
  }
  if (auto it = m_splitters.find(handle); it != m_splitters.end()) {
    // Read first, as the erase below ends the iterator.
    const uint32_t source = it->second->source()->handle();
    m_splitters.erase(it);
    auto of = m_splitsOf.find(source);
    if (of != m_splitsOf.end()) {
      of->second.erase(handle);
      // The last splitter of a channel takes the channel's bookkeeping with it.
      if (of->second.empty()) {
        m_splitsOf.erase(of);
        m_sources.erase(source);
      }
    }
  }
}

}  // namespace dj::snd::mixmodule
