#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace dj::audio {

// A native top-level window holding a plug-in's own X11 editor, which the
// sound layer embeds by the window's id. A timer lets the editor handle its
// events; the window closes itself when the editor asks to, or when the
// plug-in is gone. Closed, it hands the editor back and deletes itself.
// GUI thread only.
class PluginEditorWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kIdleMs = 30;

  explicit PluginEditorWindow(uint32_t plugin);
  ~PluginEditorWindow() override;

  // Embeds the editor, sizes the window to it, centres it and shows it;
  // false (and nothing shown) when the plug-in has no editor to embed.
  bool open();
  uint32_t plugin() const { return m_plugin; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void idle();
  void fitEditor();
  void release();

  const uint32_t m_plugin;
  QTimer m_idle;
  bool m_embedded = false;
};

}  // namespace dj::audio
