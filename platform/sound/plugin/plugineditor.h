#pragma once

#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound/plugin/pluginworld.h"

namespace dj::snd::pluginmodule {

class PluginInstance;
class UridMap;

// A plug-in's X11 editor made by suil inside a window the host gives (the
// ui:parent feature): no toolkit wrapper is needed for an X11 editor in an
// X11 window. Knob moves in the editor reach the instance's parameters.
// GUI thread only.
class PluginEditor {
 public:
  // Null when suil cannot make the editor.
  static std::unique_ptr<PluginEditor> open(const EditorDescription& editor,
                                            const std::string& pluginUri, PluginInstance* instance,
                                            uint64_t parent, UridMap& urids);
  ~PluginEditor();
  PluginEditor(const PluginEditor&) = delete;
  PluginEditor& operator=(const PluginEditor&) = delete;

  // Lets the editor handle its events; false once it asked to be closed.
  bool idle();
  uint32_t width() const { return m_width; }
  uint32_t height() const { return m_height; }

 private:
  explicit PluginEditor(PluginInstance* instance) : m_instance(instance) {}
  static void write(SuilController controller, uint32_t port, uint32_t size, uint32_t protocol,
                    const void* buffer);
  static uint32_t portIndex(SuilController controller, const char* symbol);
  static int resize(LV2UI_Feature_Handle handle, int width, int height);
  void measure(uint64_t widget);

  PluginInstance* m_instance;
  SuilHost* m_host = nullptr;
  SuilInstance* m_ui = nullptr;
  LV2UI_Resize m_resize{};
  uint32_t m_width = 0;
  uint32_t m_height = 0;
};

}  // namespace dj::snd::pluginmodule
