#include "audio/effects/plugineditorwindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "platform/sound/soundapi.h"

namespace dj::audio {

PluginEditorWindow::PluginEditorWindow(uint32_t plugin)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      m_plugin(plugin) {
  setWindowTitle(QStringLiteral("VST plugin config"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_NativeWindow);
  m_idle.setInterval(kIdleMs);
  connect(&m_idle, &QTimer::timeout, this, &PluginEditorWindow::idle);
}

PluginEditorWindow::~PluginEditorWindow() { release(); }

bool PluginEditorWindow::open() {
  // The editor is made inside this window, so the window must exist first.
  const uint64_t id = uint64_t(winId());
  if (!id || !snd::plugin().pluginEmbedEditor(m_plugin, id)) return false;
  m_embedded = true;
  fitEditor();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
  m_idle.start();
  return true;
}

void PluginEditorWindow::fitEditor() {
  snd_plugin_info info{};
  if (!snd::plugin().pluginGetInfo(m_plugin, &info) || !info.editor_width || !info.editor_height)
    return;
  const QSize size(int(info.editor_width), int(info.editor_height));
  if (this->size() != size) setFixedSize(size);
}

void PluginEditorWindow::idle() {
  if (!snd::plugin().pluginEditorIdle(m_plugin)) {
    // The editor asked to close, or the plug-in was removed.
    m_idle.stop();
    close();
    return;
  }
  fitEditor();
}

void PluginEditorWindow::release() {
  m_idle.stop();
  // Before the native window goes: the editor's window is its child.
  if (m_embedded) snd::plugin().pluginEmbedEditor(m_plugin, 0);
  m_embedded = false;
}

void PluginEditorWindow::closeEvent(QCloseEvent* event) {
  release();
  QWidget::closeEvent(event);
}

}  // namespace dj::audio
