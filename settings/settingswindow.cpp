#include "settings/settingswindow.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "settings/settingspanel.h"

namespace dj {

settings_window::settings_window(QWidget* parent) : QWidget(parent), m_tabs(new QTabWidget(this)) {
  m_tabs->setTabPosition(QTabWidget::West);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tabs);
}

void settings_window::apply_style() {}

void settings_window::clear_pages() {
  // The store owns the pages: take them out of the tab widget without deleting.
  while (m_tabs->count() > 0) {
    QWidget* page = m_tabs->widget(0);
    m_tabs->removeTab(0);
    page->setParent(nullptr);
  }
}

void settings_window::add_page(const QString& label, settings_panel* page) {
  m_tabs->addTab(page, label);
}

void settings_window::show_pages(bool load) {
  show();
  if (!load) return;
  for (int i = 0; i < m_tabs->count(); ++i) {
    if (auto* page = qobject_cast<settings_panel*>(m_tabs->widget(i))) page->load_settings();
  }
}

void settings_window::hide_pages(bool save) {
  hide();
  if (!save) return;
  for (int i = 0; i < m_tabs->count(); ++i) {
    if (auto* page = qobject_cast<settings_panel*>(m_tabs->widget(i))) page->save_settings();
  }
}

// The window has no Apply button yet.
void settings_window::receive_apply_button_enable(bool) {}

QStringList settings_window::pageLabels() const {
  QStringList labels;
  for (int i = 0; i < m_tabs->count(); ++i) labels << m_tabs->tabText(i);
  return labels;
}

}  // namespace dj
