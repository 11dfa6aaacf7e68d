#pragma once

#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "audio/effects/iaudioeffect.h"

namespace dj::audio {

class PluginEditorWindow;

// An LV2 effect plug-in usable wherever an effect is expected: the sound
// layer's plugin module runs it as a DSP hook on one channel. "Off" is the
// plug-in's bypass; its first six parameters (0..1 over each port's range)
// are the knobs; switching it on opens its own editor when it has one.
//
// The effect loads nothing until attach. Every attach makes a new instance,
// bypassed, at the priority given here, and gives it the knob values set so
// far, so a rebuilt channel hears what the knobs show. The destructor
// removes the hook and frees the instance.
//
// A plug-in that does not declare itself real-time safe (lv2:hardRTCapable)
// is refused: it is listed under its name with "(not real-time safe)", but
// never instantiated, so none of its code runs on the mixing thread, and it
// cannot be switched on. Run on a worker a period late instead, its sound
// would trail the deck's dry signal and the other deck by that period, and
// the worker, to be in time, would itself need the real-time priority the
// plug-in cannot be trusted with.
//
// Threads: the thread that owns the deck calls every operation; the editor
// window lives on the GUI thread (requests from other threads are posted
// there). The plug-in runs on the mixing thread inside the sound layer.
class CAudioEffectVST : public IAudioEffect {
  Q_OBJECT
 public:
  static constexpr int kKnobs = 6;
  static constexpr int kDefaultPriority = 1000;

  explicit CAudioEffectVST(const QString& pluginUri, int priority = kDefaultPriority,
                           QObject* parent = nullptr);
  ~CAudioEffectVST() override;

  // Marks the plug-in refused (see above), named `name`; before attach.
  void refuse(const QString& name);
  bool isRefused() const { return m_refused; }

  void attach(uint32_t channel) override;
  // false without a channel, or when the plug-in cannot be switched; the
  // priority stays the one given at construction.
  bool setActive(bool on, int priority) override;
  QString getName() override;
  int getParamCount() override;
  QString getParamName(int index) override;
  float getParamMin(int index) override;
  float getParamMax(int index) override;
  float getParamDefault(int index) override;
  // Knobs 0..5 of an attached plug-in; non-finite values are ignored.
  void setParam(int index, float value) override;
  void setParamRange(int which, int index, float value) override;
  void resetParams() override;
  bool hasEditor() override;
  bool updateSampleRate(int rate) override;

  QString pluginUri() const { return m_uri; }
  // The sound layer's handle, 0 while not attached or when loading failed.
  uint32_t handle() const { return m_handle; }
  // The open editor window (GUI thread), null while closed.
  PluginEditorWindow* editorWindow() const;

 private:
  struct EditorSlot;
  void openEditor();
  void closeEditor();
  void detach();

  uint32_t m_handle = 0;
  uint32_t m_channel = 0;
  const QString m_uri;
  const int m_priority;
  bool m_refused = false;
  QString m_refusedName;
  std::array<float, kKnobs> m_knobs{};
  std::array<bool, kKnobs> m_knobSet{};
  // Shared with requests posted to the GUI thread, which may run after
  // this object is gone.
  std::shared_ptr<EditorSlot> m_editor;
};

}  // namespace dj::audio
