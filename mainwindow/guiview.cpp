#include "mainwindow/guiview.h"

namespace dj::view {

GUIView::GUIView(QWidget* parent) : QWidget(parent) {}

GUIView::~GUIView() = default;

// The window holds no panels yet, so it has none to announce.
void GUIView::show_visible_panels() {}

void GUIView::received_audio_property_changed(AUDIOEnum, int, QVariant) {}

void GUIView::received_error(DJErrorEnum, int, QVariant) {}

void GUIView::app_settings_changed(SettingsCategory_enum) {}

}  // namespace dj::view
