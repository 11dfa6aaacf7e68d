#include "settings/settingsabout.h"

namespace dj {

settings_about::settings_about(common::updateChecker* checker, QWidget* parent)
    : settings_panel(Settings_About, parent), m_checker(checker) {}

settings_about::~settings_about() = default;

void settings_about::show_update_button(QString) {}

void settings_about::hide_update_button() {}

void settings_about::update_progress_bar(qint64, qint64) {}

void settings_about::error_received(QString) {}

}  // namespace dj
