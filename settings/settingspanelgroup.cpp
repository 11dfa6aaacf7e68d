/*
 * Fans each page operation out to the member pages and holds no settings itself; every page keeps
 * its own values and accepted flag.
 */
#include "settings/settingspanelgroup.h"

#include "settings/settingsstyles.h"
#include "ui_settingspanelgroup.h"

namespace dj {

settings_panel_group::settings_panel_group(QWidget* parent)
    : settings_panel(Settings_General, parent), m_form(new Ui::settings_panel_group) {
  m_form->setupUi(this);
  // The button reaches all members through the group's own default_settings().
  connect(m_form->btnDefault, &QPushButton::clicked, this, &settings_panel_group::default_settings);
  m_form->btnDefault->setStyleSheet(QString::fromLatin1(settings_styles::kCancelButton));
}

settings_panel_group::~settings_panel_group() = default;

void settings_panel_group::add_panel(settings_panel* page) {
  // A page added twice would receive every call twice.
  if (!page || m_panels.contains(page)) return;
  m_panels.append(page);
  m_form->verticalLayout->addWidget(page);  // the group becomes its parent
}

void settings_panel_group::load_settings() {
  for (settings_panel* page : m_panels) page->load_settings();
}

void settings_panel_group::save_settings() {
  for (settings_panel* page : m_panels) page->save_settings();
}

// Every member is asked, also after one refused.
bool settings_panel_group::apply_settings() {
  bool accepted = true;
  // The call stands left of the && so that an earlier refusal cannot short-circuit it: answers of
  // true, false, true still ask the third page and give false.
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
