// The plugin module: LV2 effect plug-ins through lilv, run as DSP hooks
// through core, their X11 editors through suil.

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound/common/handletable.h"
#include "platform/sound/moduleexport.h"
#include "platform/sound/plugin/plugineditor.h"
#include "platform/sound/plugin/plugininstance.h"
#include "platform/sound/plugin/pluginworld.h"
#include "platform/sound/plugin/uridmap.h"
#include "platform/sound/soundapi.h"

namespace dj::snd::pluginmodule {
namespace {

constexpr double kUnhookedRate = 44100.0;
constexpr uint32_t kUnhookedChannels = 2;

struct Effect {
  uint32_t channel = 0;
  uint32_t dsp = 0;  // core's hook, 0 for an instance hooked nowhere
  std::unique_ptr<PluginInstance> instance;
  std::unique_ptr<PluginEditor> editor;
  bool hasEditor = false;
  EditorDescription editorDesc;
  uint32_t editorWidth = 0;  // the size the editor last asked for
  uint32_t editorHeight = 0;
  // The GUI thread is inside the editor (idle, embed) without the module's
  // lock: the effect is parked, never freed, until it is out again. Only
  // that thread touches `editor` while this is set.
  bool editorBusy = false;
  bool removing = false;  // a control thread is unhooking it
  ~Effect() {
    // The editor shows the instance: it goes first.
    editor.reset();
    instance.reset();
  }
};

// The module's lock guards the effect table and the parked effects, and is
// held only briefly: instantiating, hooking, unhooking, freeing and the
// editors' own calls run outside it, so the GUI thread's editor calls
// never wait for the engine's, nor the engine's for a slow editor.
// The plug-in world has a lock of its own (scan, find, instantiate), which
// the GUI thread never takes. World before module when both are taken.
const snd_core_api* g_core = nullptr;
std::mutex g_mutex;  // control and GUI threads; never the mixing thread
std::mutex g_worldMutex;
std::unique_ptr<PluginWorld> g_world;
std::unique_ptr<UridMap> g_urids;
HandleTable<Effect> g_effects;

// An editor lives on the GUI thread, and the instance it shows must outlive
// it. An effect removed while its editor is open (the engine rebuilding a
// deck's mixer, a bank torn down) is unhooked at once but parked here, and
// freed the next time its editor's window calls in from the GUI thread
// (idle, or letting the editor go): the editor first, then the instance.
// Nobody waits for that.
struct Parked {
  std::unique_ptr<Effect> effect;
  bool orphan = false;  // its hook went with its channel, or a stalled render holds it
};
std::map<uint32_t, Parked> g_parked;

void parkWithEditor(uint32_t handle, std::unique_ptr<Effect>& effect, bool orphan) {
  if (effect && (effect->editorBusy || effect->editor))
    g_parked[handle] = Parked{std::move(effect), orphan};
}

// Takes a parked effect out; true when `handle` was one. GUI thread, under
// the module's lock; the caller frees it after letting go (freeParked).
bool takeParked(uint32_t handle, Parked& taken) {
  const auto it = g_parked.find(handle);
  if (it == g_parked.end()) return false;
  taken = std::move(it->second);
  g_parked.erase(it);
  return true;
}

// The editor first, then the instance. GUI thread, outside the lock.
void freeParked(Parked& parked) {
  if (!parked.effect) return;
  parked.effect->editor.reset();
  // A render may still run an orphan's instance until the next wait.
  if (parked.orphan)
    HandleTable<Effect>::retireLater(*g_core, std::move(parked.effect));
  else
    parked.effect.reset();
}

void fail(int code) {
  if (g_core) g_core->errorSetCode(code);
}

void dspProc(uint32_t, uint32_t channel, float* buffer, uint32_t length,
             void* user) noexcept DJ_NONBLOCKING {
  (void)channel;
  auto* instance = static_cast<PluginInstance*>(user);
  instance->process(buffer, length / uint32_t(sizeof(float)) / instance->channels());
}

Effect* find(uint32_t handle) {
  Effect* effect = g_effects.find(handle);
  if (!effect) fail(SND_ERROR_HANDLE);
  return effect;
}

void copyName(char* to, size_t size, const std::string& from) {
  // Cut at a character boundary of UTF-8.
  size_t n = std::min(from.size(), size - 1);
  while (n > 0 && n < from.size() && (uint8_t(from[n]) & 0xC0) == 0x80) --n;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

int init(const snd_init* init) {
  if (!init || init->abi_version != SND_ABI_VERSION || !init->core ||
      init->core->header.size < sizeof(snd_core_api))
    return 0;
  g_core = init->core;
  g_effects.setKeeper(&parkWithEditor);
  return 1;
}

void shutdown() {
  std::lock_guard worldLock(g_worldMutex);
  std::lock_guard lock(g_mutex);
  g_effects.clear(*g_core);
  while (!g_parked.empty()) {
    Parked parked;
    takeParked(g_parked.begin()->first, parked);
    freeParked(parked);
  }
  g_world.reset();
  g_urids.reset();
  g_core = nullptr;
}

PluginWorld& world() {
  if (!g_world) g_world = std::make_unique<PluginWorld>();
  if (!g_urids) g_urids = std::make_unique<UridMap>();
  return *g_world;
}

int32_t pluginScan(const char* folder, snd_plugin_scan_proc proc, void* user) {
  if (!g_core) return -1;
  std::lock_guard lock(g_worldMutex);
  int error = SND_OK;
  const int32_t count = world().scan(folder, proc, user, error);
  fail(error);
  return count;
}

std::unique_ptr<Effect> instantiate(const char* uri, double rate, uint32_t channels) {
  std::lock_guard lock(g_worldMutex);
  const LilvPlugin* plugin = world().find(uri);
  if (!plugin) {
    fail(SND_ERROR_FILEOPEN);
    return nullptr;
  }
  PluginDescription desc = g_world->describe(plugin);
  if (!desc.accepted) {
    fail(SND_ERROR_ILLTYPE);
    return nullptr;
  }
  if (channels > PluginInstance::kMaxChannels) {
    fail(SND_ERROR_CHANNELS);
    return nullptr;
  }
  auto effect = std::make_unique<Effect>();
  effect->hasEditor = g_world->x11Editor(plugin, &effect->editorDesc);
  const LV2_Feature* features[] = {g_urids->mapFeature(), g_urids->unmapFeature(), nullptr};
  effect->instance = PluginInstance::create(plugin, std::move(desc), rate, channels, features);
  if (!effect->instance) {
    fail(SND_ERROR_CREATE);
    return nullptr;
  }
  return effect;
}

uint32_t pluginChannelSetDSP(uint32_t channel, const char* uri, int priority) {
  if (!g_core) return 0;
  std::vector<std::unique_ptr<Effect>> orphans;
  {
    std::lock_guard lock(g_mutex);
    orphans = g_effects.takeOrphans(*g_core);
  }
  // Retiring waits for the renders: not under the lock the editor's idle
  // call takes.
  for (std::unique_ptr<Effect>& orphan : orphans)
    HandleTable<Effect>::retireLater(*g_core, std::move(orphan));
  double rate = kUnhookedRate;
  uint32_t channels = kUnhookedChannels;
  if (channel) {
    snd_channel_info info{};
    if (!g_core->channelGetInfo(channel, &info)) {
      fail(SND_ERROR_HANDLE);
      return 0;
    }
    rate = info.freq;
    channels = info.chans;
  }
  std::unique_ptr<Effect> effect = instantiate(uri, rate, channels);
  if (!effect) return 0;
  effect->channel = channel;
  // Hooked (a wait for the renders) before anyone else can reach it.
  if (channel) {
    effect->dsp = g_core->channelSetDSP(channel, &dspProc, effect->instance.get(), priority);
    if (!effect->dsp) return 0;
  }
  uint32_t handle;
  {
    std::lock_guard lock(g_mutex);
    handle = g_effects.add(std::move(effect));
  }
  fail(SND_OK);
  return handle;
}

int pluginChannelRemoveDSP(uint32_t channel, uint32_t handle) {
  if (!g_core) return 0;
  uint32_t dsp = 0;
  {
    std::lock_guard lock(g_mutex);
    Effect* e = g_effects.find(handle);
    if (!e || e->channel != channel || e->removing) {
      fail(SND_ERROR_HANDLE);
      return 0;
    }
    e->removing = true;
    dsp = e->dsp;
  }
  // Once the hook is off no render runs the instance again; only then is
  // it deactivated and freed. The wait for the renders, the deactivation
  // and the plug-in's cleanup hold no lock.
  const bool orphan = dsp && !g_core->channelRemoveDSP(channel, dsp);
  const bool held = orphan || (dsp && !g_core->graphSettled());
  std::unique_ptr<Effect> effect;
  {
    std::lock_guard lock(g_mutex);
    effect = g_effects.take(handle);
    parkWithEditor(handle, effect, held);
  }
  if (held)
    HandleTable<Effect>::retireLater(*g_core, std::move(effect));
  else
    effect.reset();
  const int code = orphan ? SND_ERROR_HANDLE : SND_OK;
  fail(code);
  return code == SND_OK ? 1 : 0;
}

int pluginSetBypass(uint32_t handle, int bypass) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  Effect* e = find(handle);
  if (!e) return 0;
  e->instance->setBypass(bypass != 0);
  fail(SND_OK);
  return 1;
}

int pluginGetInfo(uint32_t handle, snd_plugin_info* info) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  Effect* e = find(handle);
  if (!e) return 0;
  if (!info) {
    fail(SND_ERROR_ILLPARAM);
    return 0;
  }
  copyName(info->name, sizeof(info->name), e->instance->description().name);
  info->has_editor = e->hasEditor ? 1 : 0;
  info->editor_width = e->editorWidth;
  info->editor_height = e->editorHeight;
  fail(SND_OK);
  return 1;
}

uint32_t pluginGetParamCount(uint32_t handle) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  Effect* e = find(handle);
  if (!e) return 0;
  fail(SND_OK);
  return e->instance->paramCount();
}

int pluginGetParamInfo(uint32_t handle, uint32_t index, snd_plugin_param_info* info) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  Effect* e = find(handle);
  if (!e) return 0;
  if (!info || index >= e->instance->paramCount()) {
    fail(SND_ERROR_ILLPARAM);
    return 0;
  }
  const ControlPort& c = e->instance->description().controls[index];
  copyName(info->name, sizeof(info->name), c.name);
  info->default_value = c.toNormalised(c.defaultValue);
  fail(SND_OK);
  return 1;
}

int pluginSetParam(uint32_t handle, uint32_t index, float value) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  Effect* e = find(handle);
  if (!e) return 0;
  if (!e->instance->setParam(index, value)) {
    fail(SND_ERROR_ILLPARAM);
    return 0;
  }
  fail(SND_OK);
  return 1;
}

float pluginGetParam(uint32_t handle, uint32_t index) {
  if (!g_core) return -1.0f;
  std::lock_guard lock(g_mutex);
  Effect* e = find(handle);
  if (!e) return -1.0f;
  if (index >= e->instance->paramCount()) {
    fail(SND_ERROR_ILLPARAM);
    return -1.0f;
  }
  fail(SND_OK);
  return e->instance->param(index);
}

// GUI thread: the effect `handle` names, marked busy in its editor (see
// Effect::editorBusy), or null; a parked one is taken out into `parked`.
Effect* enterEditor(uint32_t handle, Parked& parked) {
  std::lock_guard lock(g_mutex);
  if (takeParked(handle, parked)) return nullptr;
  Effect* e = find(handle);
  if (e) e->editorBusy = true;
  return e;
}

void leaveEditor(Effect* e) {
  std::lock_guard lock(g_mutex);
  e->editorBusy = false;
  if (!e->editor) return;
  e->editorWidth = e->editor->width();
  e->editorHeight = e->editor->height();
}

int pluginEmbedEditor(uint32_t handle, uint64_t parent) {
  if (!g_core) return 0;
  Parked parked;
  Effect* e = enterEditor(handle, parked);
  if (parked.effect) {
    // Removed while its editor was open: the editor closes here.
    freeParked(parked);
    if (!parent) {
      fail(SND_OK);
      return 1;
    }
    fail(SND_ERROR_HANDLE);
    return 0;
  }
  if (!e) return 0;
  int code = SND_OK;
  e->editor.reset();
  if (parent && !e->hasEditor) {
    code = SND_ERROR_NOTAVAIL;
  } else if (parent) {
    e->editor = PluginEditor::open(e->editorDesc, e->instance->description().uri, e->instance.get(),
                                   parent, *g_urids);
    if (!e->editor) code = SND_ERROR_CREATE;
  }
  leaveEditor(e);
  fail(code);
  return code == SND_OK ? 1 : 0;
}

int pluginEditorIdle(uint32_t handle) {
  if (!g_core) return 0;
  Parked parked;
  Effect* e = enterEditor(handle, parked);
  // Removed while open: the editor closes here, on the GUI thread.
  if (parked.effect) {
    freeParked(parked);
    fail(SND_ERROR_HANDLE);
    return 0;
  }
  if (!e) return 0;
  const bool open = e->editor && e->editor->idle();
  const bool had = bool(e->editor);
  leaveEditor(e);
  if (!had) {
    fail(SND_ERROR_NOTAVAIL);
    return 0;
  }
  fail(SND_OK);
  return open ? 1 : 0;
}

const snd_plugin_api kTable = {{SND_ABI_VERSION, sizeof(snd_plugin_api), "plugin", init, shutdown},
                               pluginScan,
                               pluginChannelSetDSP,
                               pluginChannelRemoveDSP,
                               pluginSetBypass,
                               pluginGetInfo,
                               pluginGetParamCount,
                               pluginGetParamInfo,
                               pluginSetParam,
                               pluginGetParam,
                               pluginEmbedEditor,
                               pluginEditorIdle};

}  // namespace
}  // namespace dj::snd::pluginmodule

SND_MODULE_EXPORT const snd_plugin_api* orvato_sound_plugin_entry(uint32_t abi_version) {
  return abi_version == SND_ABI_VERSION ? &dj::snd::pluginmodule::kTable : nullptr;
}
