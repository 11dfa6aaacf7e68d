#include "mainwindow/guiview.h"

#include "mainwindow/pressandhold.h"

namespace dj::view {

GUIView::GUIView(QWidget* parent) : view_hub(parent) { set_press_and_hold(this, false); }

GUIView::~GUIView() = default;

// The window holds no panels yet, so it has none to announce.
void GUIView::show_visible_panels() {}

void GUIView::app_settings_changed(SettingsCategory_enum) {}

}  // namespace dj::view
