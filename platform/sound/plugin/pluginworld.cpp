/*
 * Reads LV2 bundles through lilv and decides from their data which plug-ins the host can run. A
 * scan loads bundles into one shared world, and report passes each plug-in through describe to the
 * caller's callback. find searches that same world, so a bundle has to be loaded before its
 * plug-ins can be found, and the result feeds describe or x11Editor. The ControlPort conversions
 * use the ranges and flags that describe collected.
 */
#include "platform/sound/plugin/pluginworld.h"

#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <suil/suil.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace dj::snd::pluginmodule {

namespace fs = std::filesystem;

float ControlPort::toValue(float normalised, double rate) const {
  const float p = std::clamp(normalised, 0.0f, 1.0f);
  const double scale = sampleRate ? rate : 1.0;
  const double lo = minimum * scale, hi = maximum * scale;
  // A switch has two values, so it skips the curve and the rounding; exactly 0.5 counts as on.
  if (toggled) return float(p >= 0.5f ? hi : lo);
  double v = logarithmic ? lo * std::pow(hi / lo, double(p)) : lo + (hi - lo) * double(p);
  if (integer) v = std::round(v);
  // Rounding can step outside a fractional range: with 0..2.5, 2.5 rounds to 3 and is brought back
  // to 2.5. The min and max keep std::clamp valid when the bounds are reversed.
  return float(std::clamp(v, std::min(lo, hi), std::max(lo, hi)));
}

// Inverse of toValue at rate 1: 632 on a logarithmic 20..20000 port gives ln(31.6) / ln(1000),
// about 0.5.
float ControlPort::toNormalised(float value) const {
  // An empty range would divide by zero in either formula below.
  if (maximum == minimum) return 0.0f;
  if (toggled) return value > (minimum + maximum) / 2 ? 1.0f : 0.0f;
  const double p = logarithmic
                       ? std::log(double(value) / minimum) / std::log(double(maximum) / minimum)
                       : (double(value) - minimum) / (double(maximum) - minimum);
  // Values outside the range end at 0 or 1. On a logarithmic 20..20000 port, 0 gives minus
  // infinity and so becomes 0.
  return float(std::clamp(p, 0.0, 1.0));
}

namespace {

// Takes ownership of the node and frees it, so pass only nodes the caller owns, such as the names
// lilv returns, never borrowed ones. A null or non-string node gives an empty string.
std::string takeString(LilvNode* node) {
  std::string s = node && lilv_node_is_string(node) ? lilv_node_as_string(node) : "";
  lilv_node_free(node);
  return s;
}

// Borrows the node, unlike takeString. The parsed path is a fresh allocation that lilv_free must
// release; anything but a file URI gives an empty string.
std::string pathOf(const LilvNode* uri) {
  if (!uri || !lilv_node_is_uri(uri)) return {};
  char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
  std::string s = path ? path : "";
  lilv_free(path);
  return s;
}

// Integers are accepted too, since plug-in data may write a bound as 1 instead of 1.0. A missing
// or non-numeric node gives the fallback.
float floatOf(const LilvNode* node, float fallback) {
  return node && (lilv_node_is_float(node) || lilv_node_is_int(node)) ? lilv_node_as_float(node)
                                                                      : fallback;
}

}  // namespace

// The nodes are created from m_world, so that member must stay declared ahead of them: members are
// initialised in declaration order.
PluginWorld::PluginWorld()
    : m_world(lilv_world_new()),
      m_audioPort(lilv_new_uri(m_world, LV2_CORE__AudioPort)),
      m_controlPort(lilv_new_uri(m_world, LV2_CORE__ControlPort)),
      m_inputPort(lilv_new_uri(m_world, LV2_CORE__InputPort)),
      m_outputPort(lilv_new_uri(m_world, LV2_CORE__OutputPort)),
      m_connectionOptional(lilv_new_uri(m_world, LV2_CORE__connectionOptional)),
      m_logarithmic(lilv_new_uri(m_world, LV2_PORT_PROPS__logarithmic)),
      m_integer(lilv_new_uri(m_world, LV2_CORE__integer)),
      m_toggled(lilv_new_uri(m_world, LV2_CORE__toggled)),
      m_sampleRate(lilv_new_uri(m_world, LV2_CORE__sampleRate)),
      m_x11Ui(lilv_new_uri(m_world, LV2_UI__X11UI)),
      m_hardRt(lilv_new_uri(m_world, LV2_CORE__hardRTCapable)) {}

PluginWorld::~PluginWorld() {
  // Nodes go before the world they were created in.
  for (LilvNode* n : {m_audioPort, m_controlPort, m_inputPort, m_outputPort, m_connectionOptional,
                      m_logarithmic, m_integer, m_toggled, m_sampleRate, m_x11Ui, m_hardRt})
    lilv_node_free(n);
  lilv_world_free(m_world);
}

// Returns the number of plug-ins reported, refused ones included, or -1 with `error` set. A null
// folder means the standard LV2 search path, and then everything in the world is reported,
// including bundles loaded by earlier folder scans.
int32_t PluginWorld::scan(const char* folder, snd_plugin_scan_proc proc, void* user, int& error) {
  int32_t count = 0;
  auto reportOne = [&](const LilvPlugin* plugin, const std::string& bundle) {
    report(plugin, bundle, proc, user);
    ++count;
  };
  if (!folder) {
    // The search path is read once; later null-folder scans report what the world already holds.
    if (!m_searchPathLoaded) lilv_world_load_all(m_world);
    m_searchPathLoaded = true;
    const LilvPlugins* all = lilv_world_get_all_plugins(m_world);
    LILV_FOREACH(plugins, i, all) {
      const LilvPlugin* p = lilv_plugins_get(all, i);
      reportOne(p, pathOf(lilv_plugin_get_bundle_uri(p)));
    }
    error = SND_OK;
    return count;
  }

  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = SND_ERROR_FILEOPEN;
    return -1;
  }
  std::vector<std::string> names;
  // An iteration error also moves the iterator to the end, so ec has to be checked after the loop
  // to tell a failure from a finished listing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate code, so that one unreadable entry is skipped instead of ending the scan.
    std::error_code kind;
    if (fs::is_directory(it->path(), kind)) names.push_back(it->path().filename().string());
  }
  if (ec) {
    error = SND_ERROR_FILEOPEN;
    return -1;
  }
  // Directory order is unspecified; sorting makes the callbacks come in a repeatable order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string bundle = (fs::path(folder) / name).string();
    // A bundle URI must end in a slash, both for lilv to load it and for the comparison with each
    // plug-in's bundle URI below.
    LilvNode* uri = lilv_new_file_uri(m_world, nullptr, (bundle + "/").c_str());
    if (!uri) continue;
    // Read again: the bundle may have changed since an earlier scan.
    lilv_world_unload_bundle(m_world, uri);
    lilv_world_load_bundle(m_world, uri);
    const LilvPlugins* all = lilv_world_get_all_plugins(m_world);
    LILV_FOREACH(plugins, i, all) {
      const LilvPlugin* p = lilv_plugins_get(all, i);
      // The list covers the whole world, so keep just the plug-ins of the bundle loaded now. A
      // folder without plug-ins matches nothing and adds nothing to the count.
      if (lilv_node_equals(lilv_plugin_get_bundle_uri(p), uri)) reportOne(p, bundle);
    }
    lilv_node_free(uri);
  }
  error = SND_OK;
  return count;
}

// The descriptor's strings point into `d` and `bundle`, so they last only until proc returns; a
// callback must copy what it keeps.
void PluginWorld::report(const LilvPlugin* plugin, const std::string& bundle,
                         snd_plugin_scan_proc proc, void* user) const {
  const PluginDescription d = describe(plugin);
  if (!proc) return;
  snd_plugin_desc desc{};
  desc.uri = d.uri.c_str();
  desc.name = d.name.c_str();
  desc.bundle = bundle.c_str();
  desc.audio_ins = uint32_t(d.audioIns.size());
  desc.audio_outs = uint32_t(d.audioOuts.size());
  desc.controls = uint32_t(d.controls.size());
  desc.accepted = d.accepted ? 1 : 0;
  desc.reason = d.reason.c_str();
  desc.hard_rt = d.hardRt ? 1 : 0;
  proc(&desc, user);
}

// The result belongs to the world and must not be freed by the caller. Null means an empty or
// invalid URI, or a plug-in that is not loaded.
const LilvPlugin* PluginWorld::find(const char* uri) const {
  if (!uri || !*uri) return nullptr;
  LilvNode* node = lilv_new_uri(m_world, uri);
  if (!node) return nullptr;
  const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m_world), node);
  lilv_node_free(node);
  return p;
}

// Puts each port in one group by index, then tests ports, channel counts and required features in
// that order. The first failure becomes the reason, and the description is filled in even for a
// refused plug-in.
PluginDescription PluginWorld::describe(const LilvPlugin* plugin) const {
  PluginDescription d;
  d.uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
  d.name = takeString(lilv_plugin_get_name(plugin));
  d.bundle = pathOf(lilv_plugin_get_bundle_uri(plugin));
  d.binary = pathOf(lilv_plugin_get_library_uri(plugin));
  d.portCount = lilv_plugin_get_num_ports(plugin);
  std::string firstOther;
  for (uint32_t i = 0; i < d.portCount; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    const bool input = lilv_port_is_a(plugin, port, m_inputPort);
    const bool output = lilv_port_is_a(plugin, port, m_outputPort);
    // A port must have exactly one direction; with both or neither it falls through to the
    // optional and unsupported cases.
    if (lilv_port_is_a(plugin, port, m_audioPort) && input != output) {
      (input ? d.audioIns : d.audioOuts).push_back(i);
    } else if (lilv_port_is_a(plugin, port, m_controlPort) && input != output) {
      if (output) {
        d.controlOuts.push_back(i);
        continue;
      }
      ControlPort c;
      c.index = i;
      c.name = takeString(lilv_port_get_name(plugin, port));
      LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
      lilv_port_get_range(plugin, port, &def, &min, &max);
      c.minimum = floatOf(min, 0.0f);
      c.maximum = floatOf(max, 1.0f);
      // A missing default becomes the minimum, and one outside the range is pulled in: 3 on a 0..1
      // port becomes 1.
      c.defaultValue = std::clamp(floatOf(def, c.minimum), std::min(c.minimum, c.maximum),
                                  std::max(c.minimum, c.maximum));
      lilv_node_free(def);
      lilv_node_free(min);
      lilv_node_free(max);
      c.toggled = lilv_port_has_property(plugin, port, m_toggled);
      c.integer = lilv_port_has_property(plugin, port, m_integer);
      c.sampleRate = lilv_port_has_property(plugin, port, m_sampleRate);
      // An exponential map needs a range on one side of zero.
      c.logarithmic =
          lilv_port_has_property(plugin, port, m_logarithmic) && c.minimum * c.maximum > 0.0f;
      d.controls.push_back(std::move(c));
    } else if (lilv_port_has_property(plugin, port, m_connectionOptional)) {
      // An optional port of another kind does not count against the plug-in.
      d.unconnected.push_back(i);
    } else if (firstOther.empty()) {
      // Borrowed from the port, so it is not freed here. Only the first unsupported port is named
      // in the reason.
      const LilvNode* symbol = lilv_port_get_symbol(plugin, port);
      firstOther = symbol ? lilv_node_as_string(symbol) : std::to_string(i);
    }
  }

  if (!firstOther.empty()) {
    d.reason = "unsupported port \"" + firstOther + "\"";
  } else if (!((d.audioIns.size() == 1 && d.audioOuts.size() == 1) ||
               (d.audioIns.size() == 2 && d.audioOuts.size() == 2))) {
    // One input with two outputs is refused, for example, and reads "has 1/2".
    d.reason = "needs 1 audio input and output, or 2 of each (has " +
               std::to_string(d.audioIns.size()) + "/" + std::to_string(d.audioOuts.size()) + ")";
  } else {
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH(nodes, i, required) {
      const std::string feature = lilv_node_as_uri(lilv_nodes_get(required, i));
      // The first two are the features UridMap provides; hardRTCapable is a declaration and needs
      // nothing from the host.
      if (feature != LV2_URID__map && feature != LV2_URID__unmap &&
          feature != LV2_CORE__hardRTCapable) {
        d.reason = "requires feature " + feature;
        break;
      }
    }
    lilv_nodes_free(required);
  }
  d.accepted = d.reason.empty();
  // Declared as an optional or (by some plug-ins) a required feature.
  d.hardRt = lilv_plugin_has_feature(plugin, m_hardRt);
  return d;
}

// Picks the first X11 UI whose binary exists on disk. `editor` may be null to ask only whether
// there is one, and is left untouched when the result is false.
bool PluginWorld::x11Editor(const LilvPlugin* plugin, EditorDescription* editor) const {
  if (suil_ui_supported(LV2_UI__X11UI, LV2_UI__X11UI) <= 0) return false;
  LilvUIs* uis = lilv_plugin_get_uis(plugin);
  bool found = false;
  LILV_FOREACH(uis, i, uis) {
    const LilvUI* ui = lilv_uis_get(uis, i);
    if (!lilv_ui_is_a(ui, m_x11Ui)) continue;
    EditorDescription e{lilv_node_as_uri(lilv_ui_get_uri(ui)), pathOf(lilv_ui_get_bundle_uri(ui)),
                        pathOf(lilv_ui_get_binary_uri(ui))};
    std::error_code ec;
    // The path is empty when the binary's URI is not a file URI.
    if (e.binary.empty() || !fs::exists(e.binary, ec)) continue;
    if (editor) *editor = std::move(e);
    found = true;
    break;
  }
  lilv_uis_free(uis);
  return found;
}

}  // namespace dj::snd::pluginmodule
