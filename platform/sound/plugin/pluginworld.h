#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/soundapi.h"

namespace dj::snd::pluginmodule {

// A control input of a plug-in: one parameter, 0..1 over its range.
struct ControlPort {
  uint32_t index = 0;
  std::string name;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float defaultValue = 0.0f;
  bool logarithmic = false;
  bool integer = false;
  bool toggled = false;
  bool sampleRate = false;  // the range is a fraction of the sample rate

  float toValue(float normalised, double rate) const;
  float toNormalised(float value) const;  // value in the port's own units, rate 1
};

// What the host learns from a plug-in's data before loading its binary.
struct PluginDescription {
  std::string uri;
  std::string name;
  std::string bundle;  // the bundle's folder
  std::string binary;  // the shared library's path
  uint32_t portCount = 0;
  std::vector<uint32_t> audioIns, audioOuts;
  std::vector<ControlPort> controls;
  std::vector<uint32_t> controlOuts;  // connected to scratch values
  std::vector<uint32_t> unconnected;  // optional ports of other kinds
  bool accepted = false;
  std::string reason;
  bool hardRt = false;  // declares lv2:hardRTCapable
};

// A plug-in's X11 editor, as suil needs it.
struct EditorDescription {
  std::string uri;
  std::string bundle;  // folder
  std::string binary;  // shared library
};

// The module's lilv world: the bundles scanned so far and what their
// plug-ins declare. Control threads, under the module's lock.
class PluginWorld {
 public:
  PluginWorld();
  ~PluginWorld();
  PluginWorld(const PluginWorld&) = delete;
  PluginWorld& operator=(const PluginWorld&) = delete;

  // See snd_plugin_api::pluginScan; errors through `error`.
  int32_t scan(const char* folder, snd_plugin_scan_proc proc, void* user, int& error);
  const LilvPlugin* find(const char* uri) const;
  PluginDescription describe(const LilvPlugin* plugin) const;
  // The plug-in's X11 editor that suil can embed in an X11 window; false
  // when it has none.
  bool x11Editor(const LilvPlugin* plugin, EditorDescription* editor) const;
  LilvWorld* world() const { return m_world; }
  const LilvNode* x11UiClass() const { return m_x11Ui; }

 private:
  void report(const LilvPlugin* plugin, const std::string& bundle, snd_plugin_scan_proc proc,
              void* user) const;

  LilvWorld* m_world;
  LilvNode* m_audioPort;
  LilvNode* m_controlPort;
  LilvNode* m_inputPort;
  LilvNode* m_outputPort;
  LilvNode* m_connectionOptional;
  LilvNode* m_logarithmic;
  LilvNode* m_integer;
  LilvNode* m_toggled;
  LilvNode* m_sampleRate;
  LilvNode* m_x11Ui;
  LilvNode* m_hardRt;
  bool m_searchPathLoaded = false;
};

}  // namespace dj::snd::pluginmodule
