/*
 * Opens a plug-in's X11 editor through suil and carries control values between it and the running
 * instance. Opening sends the current values to the editor; later knob moves come back through the
 * static write callback, which finds its object in the controller pointer. The size comes from the
 * editor's resize requests, or from the window itself if none came. The instance is held by plain
 * pointer and must outlive the editor.
 */
#include "platform/sound/plugin/plugineditor.h"

#include <X11/Xlib.h>

#include "platform/sound/plugin/plugininstance.h"
#include "platform/sound/plugin/uridmap.h"

namespace dj::snd::pluginmodule {

std::unique_ptr<PluginEditor> PluginEditor::open(const EditorDescription& editor,
                                                 const std::string& pluginUri,
                                                 PluginInstance* instance, uint64_t parent,
                                                 UridMap& urids) {
  std::unique_ptr<PluginEditor> self(new PluginEditor(instance));
  self->m_host = suil_host_new(&PluginEditor::write, &PluginEditor::portIndex, nullptr, nullptr);
  if (!self->m_host) return nullptr;
  // The resize feature lives in the object, not on the stack, because the editor may call it long
  // after open has returned. It is set before the instance is made, as the editor may ask for its
  // size while being created.
  self->m_resize = {self.get(), &PluginEditor::resize};
  const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t(parent))};
  const LV2_Feature resizeFeature{LV2_UI__resize, &self->m_resize};
  const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
  const LV2_Feature* features[] = {urids.mapFeature(), urids.unmapFeature(), &parentFeature,
                                   &resizeFeature,     &idleFeature,         nullptr};
  self->m_ui = suil_instance_new(self->m_host, self.get(), LV2_UI__X11UI, pluginUri.c_str(),
                                 editor.uri.c_str(), LV2_UI__X11UI, editor.bundle.c_str(),
                                 editor.binary.c_str(), features);
  // Returning here destroys self, whose destructor skips the null instance and frees the host.
  if (!self->m_ui) return nullptr;
  // Show the values the plug-in runs with now.
  const PluginDescription& d = instance->description();
  for (const ControlPort& c : d.controls) {
    const float value = instance->portValue(c.index);
    // Protocol 0 means a plain float, the same form that write accepts in the other direction.
    suil_instance_port_event(self->m_ui, c.index, sizeof(float), 0, &value);
  }
  if (!self->m_width || !self->m_height)
    self->measure(uint64_t(reinterpret_cast<uintptr_t>(suil_instance_get_widget(self->m_ui))));
  return self;
}

PluginEditor::~PluginEditor() {
  // The instance goes before the host, whose callbacks it uses.
  if (m_ui) suil_instance_free(m_ui);
  if (m_host) suil_host_free(m_host);
}

bool PluginEditor::idle() {
  const auto* iface = static_cast<const LV2UI_Idle_Interface*>(
      suil_instance_extension_data(m_ui, LV2_UI__idleInterface));
  // An editor without an idle interface cannot report that it was closed, so it counts as open.
  if (!iface || !iface->idle) return true;
  return iface->idle(suil_instance_get_handle(m_ui)) == 0;
}

void PluginEditor::write(SuilController controller, uint32_t port, uint32_t size, uint32_t protocol,
                         const void* buffer) {
  // Only plain control values; other messages have no port to go to.
  if (protocol != 0 || size != sizeof(float) || !buffer) return;
  static_cast<PluginEditor*>(controller)
      ->m_instance->setPortValue(port, *static_cast<const float*>(buffer));
}

uint32_t PluginEditor::portIndex(SuilController controller, const char* symbol) {
  (void)controller;
  (void)symbol;
  return LV2UI_INVALID_PORT_INDEX;
}

int PluginEditor::resize(LV2UI_Feature_Handle handle, int width, int height) {
  // A non-zero result refuses the request. Sizes of zero are kept out because zero means "not
  // known yet" to open.
  if (width <= 0 || height <= 0) return 1;
  auto* self = static_cast<PluginEditor*>(handle);
  self->m_width = uint32_t(width);
  self->m_height = uint32_t(height);
  return 0;
}

namespace {
int ignoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

// An editor that never asked for a size has the size of its window.
void PluginEditor::measure(uint64_t widget) {
  if (!widget) return;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  // A widget that is no window must not end the program through Xlib's
  // default error handler.
  XErrorHandler previous = XSetErrorHandler(&ignoreXError);
  Window root;
  int x, y;
  unsigned int w = 0, h = 0, border, depth;
  if (XGetGeometry(display, Window(widget), &root, &x, &y, &w, &h, &border, &depth)) {
    m_width = w;
    m_height = h;
  }
  // Makes the server answer what is outstanding while errors are still ignored; the handler is
  // shared by the whole process, so the previous one is put back right after.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
}

}  // namespace dj::snd::pluginmodule
