/*
 * Presents a plug-in hosted by the sound library as one of the deck's effects. attach() makes an
 * instance on a channel, bypassed; setActive() lifts the bypass and asks for the editor. A handle
 * of 0 means there is no plug-in, and parameter changes then do nothing. Accepted knob values are
 * remembered and sent to the next instance. Editor windows are handled on the GUI thread, by
 * closures that share the editor slot with the effect.
 */
#include "audio/effects/caudioeffectvst.h"

#include <QCoreApplication>
#include <QThread>
#include <cmath>

#include "audio/effects/plugineditorwindow.h"
#include "platform/sound/soundapi.h"
#include "platform/system/touchedallocations.h"

namespace dj::audio {

// Held by shared pointer: a closure queued for the GUI thread keeps the slot alive even if the
// effect is destroyed before it runs. The QPointer turns null when the window is deleted
// elsewhere.
struct CAudioEffectVST::EditorSlot {
  QPointer<PluginEditorWindow> window;  // GUI thread only
};

namespace {

const snd_plugin_api* plugins() { return snd::api().plugin; }

// Runs `fn` on the GUI thread: at once when already there.
template <typename Fn>
void onGuiThread(Fn fn) {
  // Without an application object the work is dropped, not kept for later.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread())
    fn();
  else
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

CAudioEffectVST::CAudioEffectVST(const QString& pluginUri, int priority, QObject* parent)
    : m_uri(pluginUri), m_priority(priority), m_editor(std::make_shared<EditorSlot>()) {
  setParent(parent);
}

CAudioEffectVST::~CAudioEffectVST() {
  closeEditor();
  detach();
}

void CAudioEffectVST::detach() {
  if (m_handle && plugins()) plugins()->pluginChannelRemoveDSP(m_channel, m_handle);
  m_handle = 0;
}

void CAudioEffectVST::refuse(const QString& name) {
  m_refused = true;
  m_refusedName = name;
}

void CAudioEffectVST::attach(uint32_t channel) {
  closeEditor();
  // Must come before m_channel changes, since the old instance is removed from the channel it was
  // made on.
  detach();
  m_channel = channel;
  if (m_refused || !plugins()) return;
  const QByteArray uri = m_uri.toUtf8();
  {
    // The plug-in allocates its state as it is made and activated; written
    // here, it is not faulted in on the mixing thread where memory is not
    // locked.
    const platform::TouchedAllocations touched;
    m_handle = plugins()->pluginChannelSetDSP(channel, uri.constData(), m_priority);
  }
  if (!m_handle) return;
  // Silent in effect until setActive() turns it on. Only knobs that were set are sent below; the
  // others keep the plug-in's own values.
  plugins()->pluginSetBypass(m_handle, 1);
  for (int i = 0; i < kKnobs; ++i)
    if (m_knobSet[size_t(i)]) plugins()->pluginSetParam(m_handle, uint32_t(i), m_knobs[size_t(i)]);
}

bool CAudioEffectVST::setActive(bool on, int priority) {
  Q_UNUSED(priority);
  if (!m_channel || m_refused) return false;
  // The bypass is the inverse of `on`. With no handle the result is false.
  const bool switched = m_handle && plugins()->pluginSetBypass(m_handle, on ? 0 : 1);
  if (on)
    openEditor();
  else
    closeEditor();
  return switched;
}

QString CAudioEffectVST::getName() {
  if (m_refused) return tr("%1 (not real-time safe)").arg(m_refusedName);
  snd_plugin_info info{};
  if (!m_handle || !plugins()->pluginGetInfo(m_handle, &info)) return {};
  return QString::fromUtf8(info.name);
}

int CAudioEffectVST::getParamCount() {
  if (!m_handle) return 0;
  // The minimum is taken while still unsigned, so a huge count is capped at kKnobs before the cast
  // and cannot turn negative.
  return int(std::min<uint32_t>(plugins()->pluginGetParamCount(m_handle), kKnobs));
}

QString CAudioEffectVST::getParamName(int index) {
  snd_plugin_param_info info{};
  if (!m_handle || index < 0 || index >= getParamCount() ||
      !plugins()->pluginGetParamInfo(m_handle, uint32_t(index), &info))
    return {};
  return QString::fromUtf8(info.name);
}

float CAudioEffectVST::getParamMin(int) { return 0.0f; }

float CAudioEffectVST::getParamMax(int) { return 1.0f; }

float CAudioEffectVST::getParamDefault(int index) {
  snd_plugin_param_info info{};
  if (!m_handle || index < 0 || index >= getParamCount() ||
      !plugins()->pluginGetParamInfo(m_handle, uint32_t(index), &info))
    return 0.0f;
  return info.default_value;
}

void CAudioEffectVST::setParam(int index, float value) {
  if (!m_handle || index < 0 || index >= kKnobs || !std::isfinite(value)) return;
  // Stored for attach() to send to a later instance. A value that arrives while there is no
  // plug-in is refused above, not stored.
  m_knobs[size_t(index)] = value;
  m_knobSet[size_t(index)] = true;
  plugins()->pluginSetParam(m_handle, uint32_t(index), value);
}

void CAudioEffectVST::setParamRange(int, int, float) {}

void CAudioEffectVST::resetParams() {}

bool CAudioEffectVST::hasEditor() { return !m_refused; }

bool CAudioEffectVST::updateSampleRate(int) { return true; }

PluginEditorWindow* CAudioEffectVST::editorWindow() const { return m_editor->window.data(); }

void CAudioEffectVST::openEditor() {
  snd_plugin_info info{};
  if (!m_handle || !plugins()->pluginGetInfo(m_handle, &info) || !info.has_editor) return;
  onGuiThread([slot = m_editor, handle = m_handle] {
    // Tested here on the GUI thread, so two requests queued in a row still open one window.
    if (slot->window) return;
    auto* window = new PluginEditorWindow(handle);
    // A window that fails to open never enters the slot, so a later request can try again.
    if (!window->open()) {
      delete window;
      return;
    }
    slot->window = window;
  });
}

// Takes the slot, not `this`, so the destructor can call it from any thread. Closures queued by
// one thread run in order: a close followed by an open leaves the new window in the slot.
void CAudioEffectVST::closeEditor() {
  onGuiThread([slot = m_editor] {
    if (slot->window) slot->window->close();
    slot->window.clear();
  });
}

}  // namespace dj::audio
