// The plugin module: LV2 effect plug-ins through lilv, run as DSP hooks
// through core, their X11 editors through suil.

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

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
  ~Effect() {
    // The editor shows the instance: it goes first.
    editor.reset();
    instance.reset();
  }
};

const snd_core_api* g_core = nullptr;
std::mutex g_mutex;  // control and GUI threads; never the mixing thread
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
  if (effect && effect->editor) g_parked[handle] = Parked{std::move(effect), orphan};
}

// Frees a parked effect; true when `handle` was one. GUI thread.
bool releaseParked(uint32_t handle) {
  const auto it = g_parked.find(handle);
  if (it == g_parked.end()) return false;
  Parked parked = std::move(it->second);
  g_parked.erase(it);
  parked.effect->editor.reset();
  // A render may still run an orphan's instance until the next wait.
  if (parked.orphan) HandleTable<Effect>::retireLater(*g_core, std::move(parked.effect));
  return true;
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
  std::lock_guard lock(g_mutex);
  g_effects.clear(*g_core);
  while (!g_parked.empty()) releaseParked(g_parked.begin()->first);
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
  std::lock_guard lock(g_mutex);
  int error = SND_OK;
  const int32_t count = world().scan(folder, proc, user, error);
  fail(error);
  return count;
}

uint32_t pluginChannelSetDSP(uint32_t channel, const char* uri, int priority) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  g_effects.releaseOrphans(*g_core);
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
  const LilvPlugin* plugin = world().find(uri);
  if (!plugin) {
    fail(SND_ERROR_FILEOPEN);
    return 0;
  }
  PluginDescription desc = g_world->describe(plugin);
  if (!desc.accepted) {
    fail(SND_ERROR_ILLTYPE);
    return 0;
  }
  if (channels > PluginInstance::kMaxChannels) {
    fail(SND_ERROR_CHANNELS);
    return 0;
  }
  auto effect = std::make_unique<Effect>();
  effect->hasEditor = g_world->x11Editor(plugin, &effect->editorDesc);
  const LV2_Feature* features[] = {g_urids->mapFeature(), g_urids->unmapFeature(), nullptr};
  effect->instance = PluginInstance::create(plugin, std::move(desc), rate, channels, features);
  if (!effect->instance) {
    fail(SND_ERROR_CREATE);
    return 0;
  }
  effect->channel = channel;
  if (channel) {
    effect->dsp = g_core->channelSetDSP(channel, &dspProc, effect->instance.get(), priority);
    if (!effect->dsp) return 0;
  }
  const uint32_t handle = g_effects.add(std::move(effect));
  fail(SND_OK);
  return handle;
}

int pluginChannelRemoveDSP(uint32_t channel, uint32_t handle) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  // Once the hook is off no render runs the instance again; only then is
  // it deactivated and freed.
  const int code = g_effects.remove(*g_core, channel, handle);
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

int pluginEmbedEditor(uint32_t handle, uint64_t parent) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  if (!parent && releaseParked(handle)) {
    fail(SND_OK);
    return 1;
  }
  Effect* e = find(handle);
  if (!e) return 0;
  e->editor.reset();
  if (!parent) {
    fail(SND_OK);
    return 1;
  }
  if (!e->hasEditor) {
    fail(SND_ERROR_NOTAVAIL);
    return 0;
  }
  e->editor = PluginEditor::open(e->editorDesc, e->instance->description().uri, e->instance.get(),
                                 parent, *g_urids);
  if (!e->editor) {
    fail(SND_ERROR_CREATE);
    return 0;
  }
  e->editorWidth = e->editor->width();
  e->editorHeight = e->editor->height();
  fail(SND_OK);
  return 1;
}

int pluginEditorIdle(uint32_t handle) {
  if (!g_core) return 0;
  std::lock_guard lock(g_mutex);
  // Removed while open: the editor closes here, on the GUI thread.
  if (releaseParked(handle)) {
    fail(SND_ERROR_HANDLE);
    return 0;
  }
  Effect* e = find(handle);
  if (!e) return 0;
  if (!e->editor) {
    fail(SND_ERROR_NOTAVAIL);
    return 0;
  }
  const bool open = e->editor->idle();
  e->editorWidth = e->editor->width();
  e->editorHeight = e->editor->height();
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
