#include "settings/settingswindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <utility>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "app/settingspanel.h"
#include "settings/pagescroller.h"
#include "settings/settingsstyles.h"
#include "settings/verticaltabwidget.h"

namespace dj {

settings_window::settings_window(QWidget* parent)
    : view::resizable_drag_zone(parent), m_windowLayout(new QVBoxLayout(this)) {
  m_frame = new QFrame(this);
  m_frame->setGeometry(0, 0, 1024, 760);
  m_frame->setMaximumSize(1024, 760);
  m_frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  m_frame->setLineWidth(0);
  m_windowLayout->addWidget(m_frame, 1);
  m_frameLayout = new QVBoxLayout(m_frame);
  m_tabs = new VerticalTabWidget(m_frame);
  m_windowLayout->addSpacerItem(
      new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding));
  setGeometry(0, 0, 400, 300);

  m_title = new QLabel(tr("SETTINGS"), m_frame);
  m_title->setStyleSheet(QString::fromLatin1(settings_styles::kTitle));
  m_frameLayout->addWidget(m_title, 0);
  m_frameLayout->addWidget(m_tabs, 10);
  m_frameLayout->setContentsMargins(10, 10, 10, 10);

  auto* buttons = new QHBoxLayout();
  buttons->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  setStyleSheet(QString::fromLatin1(settings_styles::kPage));
  m_ok = new QPushButton(tr("Ok"), m_frame);
  m_ok->setStyleSheet(QString::fromLatin1(settings_styles::kDialogButton));
  connect(m_ok, &QPushButton::pressed, this, &settings_window::apply_settings);
  buttons->addWidget(m_ok);
  m_cancel = new QPushButton(tr("Cancel"), m_frame);
  m_cancel->setStyleSheet(QString::fromLatin1(settings_styles::kDialogButton));
  connect(m_cancel, &QPushButton::pressed, this, &settings_window::cancel_settings);
  buttons->addWidget(m_cancel);
  m_frameLayout->addLayout(buttons, 0);

  setWindowIcon(QIcon(QStringLiteral(":/main/res/orvato.svg")));
  connect(m_tabs, &QTabWidget::currentChanged, this, &settings_window::placePage);
  hide();
}

settings_window::~settings_window() {
  for (Tab& tab : m_pages) {
    disconnect(tab.gone);
    // A page not yet in its tab is deleted as the tab would have deleted it.
    if (tab.page && !tab.page->parent()) delete tab.page;
  }
}

void settings_window::update_style() {
  const bool touch = app_settings::published()->touch_used;
  const QString tabs =
      QString::fromLatin1(touch ? settings_styles::kTouchTabs : settings_styles::kTabs);
  // Setting a sheet polishes every page again: only a change is set.
  if (m_tabs->styleSheet() != tabs) m_tabs->setStyleSheet(tabs);
  if (touch && m_title->styleSheet() != QLatin1String(settings_styles::kTouchTitle))
    m_title->setStyleSheet(QString::fromLatin1(settings_styles::kTouchTitle));
}

void settings_window::clear_tabs(int first) {
  // The store owns the pages: take them out of the tab widget without deleting.
  const QList<Tab> tabs = m_pages.mid(first);
  m_pages.resize(std::min<qsizetype>(first, m_pages.size()));
  for (const Tab& tab : tabs) {
    disconnect(tab.gone);
    if (tab.page && tab.page->parent()) tab.page->setParent(nullptr);
  }
  while (m_tabs->count() > first) {
    QWidget* slot = m_tabs->widget(first);
    m_tabs->removeTab(first);
    delete slot;
  }
}

void settings_window::set_tabs(const QList<std::pair<QString, QWidget*>>& tabs,
                               Placing placing) {
  int kept = 0;
  while (kept < m_tabs->count() && kept < tabs.size() && page(kept) == tabs[kept].second &&
         m_tabs->tabText(kept) == tabs[kept].first)
    ++kept;
  m_placeLater = placing == Placing::InSteps && !isVisible();
  // Taking a page out and putting it back polishes it again under the
  // window's style: the same pages stay where they are.
  clear_tabs(kept);
  for (int i = kept; i < tabs.size(); ++i) add_tab(tabs[i].first, tabs[i].second);
  m_tabs->setCurrentIndex(0);
  m_placeLater = false;
}

void settings_window::place_current_page() { putPage(m_tabs->currentIndex()); }

bool settings_window::show_current_page() {
  const int index = m_tabs->currentIndex();
  QWidget* page = this->page(index);
  auto* scroller = qobject_cast<page_scroller*>(m_tabs->widget(index));
  if (!page || (scroller && page->parentWidget() == scroller->holder() && !needsShow(page)))
    return false;
  placePage(index);
  return true;
}

// A page put into a hidden tab without show() is not hidden, yet neither
// polished nor laid out: the window's showing would do that.
bool settings_window::needsShow(const QWidget* page) {
  return page->isHidden() || !page->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

void settings_window::add_tab(const QString& label, QWidget* page) {
  auto* slot = new page_scroller;
  m_pages.append({page, connect(page, &QObject::destroyed, this,
                                [this, slot] { removeTabOf(slot); })});
  // The first tab becomes current here, and its page goes in.
  m_tabs->addTab(slot, label);
  m_tabs->setTabPosition(QTabWidget::West);
}

QWidget* settings_window::page(int index) const {
  return index >= 0 && index < m_pages.size() ? m_pages[index].page.data() : nullptr;
}

QWidget* settings_window::putPage(int index) {
  QWidget* page = this->page(index);
  auto* scroller = qobject_cast<page_scroller*>(m_tabs->widget(index));
  if (!page || !scroller) return nullptr;
  if (page->parentWidget() != scroller->holder()) scroller->holder()->layout()->addWidget(page);
  return page;
}

void settings_window::placePage(int index) {
  // Left out, for steps of their own, while a hidden window's preparation
  // makes the tabs.
  if (m_placeLater) return;
  QWidget* page = putPage(index);
  if (!page) return;
  // Shown in its tab, also when a preparation left it hidden there.
  if (needsShow(page)) page->show();
  if (isVisible()) loadPage(index);
}

void settings_window::loadPage(int index) {
  if (!m_opened || index < 0 || index >= m_pages.size() || m_pages[index].loaded) return;
  m_pages[index].loaded = true;
  if (auto* page = qobject_cast<settings_panel*>(m_pages[index].page.data())) page->open_settings();
}

bool settings_window::loaded(int index) const {
  return index >= 0 && index < m_pages.size() && m_pages[index].loaded;
}

void settings_window::removeTabOf(QWidget* slot) {
  const int index = m_tabs->indexOf(slot);
  if (index < 0) return;
  m_pages.removeAt(index);
  m_tabs->removeTab(index);
  slot->deleteLater();
}

template <typename F>
void settings_window::forEachPage(F&& f) {
  for (int i = 0; i < m_pages.size(); ++i) {
    if (m_opened && !m_pages[i].loaded) continue;
    if (auto* page = qobject_cast<settings_panel*>(m_pages[i].page.data())) f(page);
  }
}

void settings_window::show_pages(bool load) {
  if (load) {
    m_opened = true;
    for (Tab& tab : m_pages) tab.loaded = false;
  }
  // A preparation that stopped between putting the first page in and
  // showing it leaves the showing to the opening.
  show_current_page();
  show();
  loadPage(m_tabs->currentIndex());
}

void settings_window::hide_pages(bool save) {
  hide();
  if (!save) return;
  saveAndHide();
}

void settings_window::saveAndHide() {
  forEachPage([](settings_panel* page) { page->save_settings(); });
  hide();
}

void settings_window::apply_settings() {
  bool all = true;
  forEachPage([&all](settings_panel* page) { all = page->apply_settings() && all; });
  if (!all) return;
  hide();
  saveAndHide();
  // The accepted values reach the disk now, not only at shutdown.
  settings_manager::instance()->saveInBackground();
}

void settings_window::cancel_settings() {
  forEachPage([](settings_panel* page) { page->cancel_settings(); });
  hide();
  saveAndHide();
}

void settings_window::receive_apply_button_enable(bool enable) { m_ok->setEnabled(enable); }

QStringList settings_window::pageLabels() const {
  QStringList labels;
  for (int i = 0; i < m_tabs->count(); ++i) labels << m_tabs->tabText(i);
  return labels;
}

bool settings_window::onTabs(const QPoint& pos) const {
  return QRect(m_tabs->mapTo(this, QPoint(0, 0)), m_tabs->size()).contains(pos);
}

void settings_window::mousePressEvent(QMouseEvent* event) {
  if (!onTabs(event->position().toPoint())) resizable_drag_zone::mousePressEvent(event);
}

void settings_window::mouseReleaseEvent(QMouseEvent* event) {
  if (!onTabs(event->position().toPoint())) resizable_drag_zone::mouseReleaseEvent(event);
}

void settings_window::mouseMoveEvent(QMouseEvent* event) {
  if (!onTabs(event->position().toPoint())) resizable_drag_zone::mouseMoveEvent(event);
}

void settings_window::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 220));
}

// Closing the window is a Cancel: pages that accepted before another one
// refused must not save half of an Ok.
void settings_window::closeEvent(QCloseEvent* event) {
  cancel_settings();
  resizable_drag_zone::closeEvent(event);
}

void settings_window::showEvent(QShowEvent* event) {
  resizable_drag_zone::showEvent(event);
  if (parentWidget()) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  QRect frame = frameGeometry();
  frame.moveCenter(QPoint((available.left() + available.right()) / 2,
                          (available.top() + available.bottom()) / 2));
  move(frame.topLeft());
}

void installSettingsWindow() {
  settings_manager::set_window_factory(
      [](QWidget* parent) -> settings_window_base* { return new settings_window(parent); });
}

}  // namespace dj
