#include "settings/settingspanelgroup.h"

#include <QVBoxLayout>

namespace dj {

settings_panel_group::settings_panel_group(SettingsCategory_enum category, QWidget* parent)
    : settings_panel(category, parent), m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
}

settings_panel_group::~settings_panel_group() = default;

void settings_panel_group::addPanel(settings_panel* page) {
  if (!page || m_panels.contains(page)) return;
  m_layout->addWidget(page);  // the group becomes its parent
  m_panels.append(page);
}

void settings_panel_group::load_settings() {
  for (settings_panel* page : m_panels) page->load_settings();
}

void settings_panel_group::save_settings() {
  for (settings_panel* page : m_panels) page->save_settings();
}

// Every member applies; the group stays open when any of them refuses.
bool settings_panel_group::apply_settings() {
  bool accepted = true;
  for (settings_panel* page : m_panels) accepted = page->apply_settings() && accepted;
  return accepted;
}

void settings_panel_group::cancel_settings() {
  for (settings_panel* page : m_panels) page->cancel_settings();
}

void settings_panel_group::default_settings() {
  for (settings_panel* page : m_panels) page->default_settings();
}

}  // namespace dj
