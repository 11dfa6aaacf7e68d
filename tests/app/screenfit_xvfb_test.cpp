// The program's windows as a DJ reads them, at the full screen and at the
// smallest main window, under openbox: the main window, every page of the
// settings window and every filter pane of the effect list (the effects
// page the engine adds with "-debug"). Every visible text must fit its
// rectangle in its font, the widgets of one layout must not lie over each
// other, and no slider may be shorter than its handle. Each page's picture
// goes to build/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QListWidget>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

#include "app/maincontroller.h"
#include "app/settingsmanager.h"
#include "audio/effects/effectconfig.h"
#include "effecteditor/filtertabwidget.h"
#include "effecteditor/settingseffects.h"
#include "mainwindow/guiview.h"
#include "platform/system/threadscheduling.h"
#include "settings/pagescroller.h"
#include "settings/settingswindow.h"
#include "skin/controls/textzoneview.h"
#include "tests/support/screenshot.h"
#include "tests/support/skinfitcheck.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"

// Cases named by their window size.
inline void PrintTo(const QSize& size, std::ostream* out) {
  *out << size.width() << " x " << size.height();
}

namespace dj::test {
namespace {

constexpr int kWaitMs = 30000;

// Zones whose text may be longer than the zone: they scroll it by design.
const struct {
  const char* code;
  const char* reason;
} kMarquees[] = {
    {"%Title", "a track's title has no bound length"},
    {"%Author", "an artist's name has no bound length"},
    {"%arranger", "an arranger's name has no bound length"},
    {"%sample", "a sample's title has no bound length"},
    {"%alert", "a status message is as long as its news"},
};

// Widgets the main window's layout forms place over each other by a few
// pixels: their fixed sizes add up to more than their fixed container.
const struct {
  const char* first;
  const char* second;
  const char* reason;
} kFormOverlaps[] = {
    {"#rhythm_deck", "#cbg_deck",
     "the waveform zone's fixed 66 pixels hold 2 + 15 + a line + 36 + 6 + 6"},
    {"#gain_knob", "#text_gain", "the knob's 46 and the caption's 12 share 57 pixels"},
    {"#deck1_jog_widget", "#cue_button_deck1",
     "at 1024 pixels the deck row's fixed jog and buttons are wider than the deck"},
};

// Effect panes whose form is wider than the settings window's page: their
// two columns of group boxes are as wide as their titles, and the page
// scrolls sideways for them.
const struct {
  const char* filter;
  const char* reason;
} kWidePanes[] = {
    {"ChorusFlanger",
     "\"Modulation range peak to peak that is added to delay\" beside \"Amount of cross "
     "feedback between channels\": 97 pixels over at 1024, 79 at 1920"},
    {"Delay", "its two columns of titled groups: 52 pixels over at 1024, 34 at 1920"},
    {"Resonance", "its two columns of titled groups: 36 pixels over at 1024, 6 at 1920"},
    {"AGC", "its two columns of titled groups: 36 pixels over at 1024, 6 at 1920"},
};

bool isWidePane(const QString& filter) {
  for (const auto& pane : kWidePanes)
    if (filter == QLatin1String(pane.filter)) return true;
  return false;
}

QStringList withoutKeptCases(QStringList found) {
  found.removeIf([](const QString& line) {
    if (!line.endsWith(QLatin1String(" overlap"))) return false;
    for (const auto& kept : kFormOverlaps)
      if (line.contains(QLatin1String(kept.first)) && line.contains(QLatin1String(kept.second)))
        return true;
    return false;
  });
  return found;
}

bool mayScroll(const QString& format) {
  for (const auto& marquee : kMarquees)
    if (format.contains(QLatin1String(marquee.code))) return true;
  return false;
}

std::string listed(const QStringList& found) { return found.join(QLatin1Char('\n')).toStdString(); }

class ScreenFit : public ::testing::TestWithParam<QSize> {
 protected:
  void SetUp() override {
    QString why;
    ASSERT_TRUE(m_manager.start(&why)) << why.toStdString();
    m_controller = new main::MainController(nullptr);
    ASSERT_TRUE(m_controller->init());
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "resizable_skin") m_window = qobject_cast<view::GUIView*>(widget);
    ASSERT_NE(m_window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window, kWaitMs));
    const QSize size = GetParam();
    m_window->setGeometry(QRect(QPoint(0, 0), size));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return m_window->size() == size &&
                 m_window->geometry() == m_input.serverGeometry(m_window);
        },
        kWaitMs))
        << m_window->width() << " x " << m_window->height();
    settle();
  }
  void TearDown() override {
    if (m_controller) settings_manager::instance()->close_window(false);
    delete m_controller;
    m_effects.reset();  // after the page that edits it
  }
  static void settle() {
    // What a step shows or hides lays its neighbours out again.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
  }
  QString shotName(const QString& what) const {
    return QStringLiteral("fit-%1-%2x%3")
        .arg(what)
        .arg(GetParam().width())
        .arg(GetParam().height());
  }
  void shoot(const QString& what) {
    m_window->repaint();
    QCoreApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(shotName(what), onScreen(m_window)).isEmpty());
  }
  QStringList walk(QWidget* root) { return SkinFitCheck(mayScroll).walk(root); }

  // The settings window over the main window, on its first page.
  settings_window* openSettings() {
    settings_manager* store = settings_manager::instance();
    store->show_window(true);
    settings_window* window = store->window();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, kWaitMs));
    settle();
    return window;
  }

  // A page scrolls down where it is longer than the window, never sideways
  // for a few pixels.
  static void expectNoSidewaysScroll(settings_window* window) {
    for (page_scroller* page : window->findChildren<page_scroller*>())
      if (page->isVisible()) {
        EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0)
            << "wider than its " << page->viewport()->width() << " pixels";
      }
  }
  // On a full screen the frame takes its whole size; the pages scroll
  // inside it, they do not shrink it.
  void expectFullFrame(settings_window* window) {
    if (GetParam().width() < 1920) return;
    auto* frame = window->findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), QSize(1024, 760));
  }

  WindowManager m_manager;
  XInput m_input;
  std::unique_ptr<audio::EffectConfig> m_effects;
  main::MainController* m_controller = nullptr;
  view::GUIView* m_window = nullptr;
};

TEST_P(ScreenFit, MainWindowTextsFitTheirZones) {
  // The library tree with a section selected, as a DJ opens it.
  QTreeView* tree = nullptr;
  QModelIndex section;
  for (QTreeView* view : m_window->findChildren<QTreeView*>()) {
    if (!view->isVisible() || !view->model()) continue;
    const QModelIndexList hits =
        view->model()->match(view->model()->index(0, 0), Qt::DisplayRole,
                             QStringLiteral("Sound Libraries"), 1, Qt::MatchExactly);
    if (!hits.isEmpty()) tree = view, section = hits.first();
  }
  ASSERT_NE(tree, nullptr);
  tree->setCurrentIndex(section);
  tree->selectionModel()->select(section, QItemSelectionModel::ClearAndSelect);
  settle();
  shoot(QStringLiteral("main"));
  const QStringList found = withoutKeptCases(walk(m_window));
  EXPECT_TRUE(found.isEmpty()) << listed(found);
}

// The longest notice, the refused real-time priority, on the status line:
// it starts at its first letter, the marquee takes it to its last, and it
// still stands when the marquee has brought it back.
TEST_P(ScreenFit, AWideNoticeOnTheStatusLineIsReadWhole) {
  view::textzone_view* zone = nullptr;
  for (auto* view : m_window->findChildren<view::textzone_view*>())
    if (view->is_present(view::textzone_view::Alert)) zone = view;
  ASSERT_NE(zone, nullptr);
  const QString text = platform::withoutRealtimeMessage(
      QStringLiteral("the real-time priority limit (RLIMIT_RTPRIO) is 0"));
  m_window->received_error(DJERROR_NOTICE, 0, QVariant::fromValue(UIDJError{8, text, 90, 0}));
  // After any notice of the start (the engine's own refusal, for a user
  // without the privilege), which stands its time first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return zone->alert_text() == text; }, 60000));
  zone->repaint();
  const int over =
      QFontMetrics(zone->lines()[0].font).horizontalAdvance(text.toUpper()) - zone->width();
  RecordProperty("pixels_over", over);
  std::printf("status line %d pixels wide, the notice %d over\n", zone->width(), over);
  if (over <= 0) return;
  EXPECT_EQ(zone->scroll_offset(), 0);
  shoot(QStringLiteral("notice-first"));
  const int period =
      view::textzone_view::marquee_period(over, view::textzone_view::kAlertMarqueeStep);
  for (int tick = 0; tick < period / 2; ++tick) zone->scroll_timer_timedout();
  zone->repaint();
  EXPECT_EQ(zone->scroll_offset(), over);
  shoot(QStringLiteral("notice-last"));
  for (int tick = period / 2; tick < period; ++tick) zone->scroll_timer_timedout();
  zone->repaint();
  EXPECT_EQ(zone->scroll_offset(), 0);
  EXPECT_TRUE(zone->notice_standing());
  EXPECT_EQ(zone->alert_text(), text);
}

TEST_P(ScreenFit, EverySettingsPageFitsTheWindow) {
  settings_window* window = openSettings();
  auto* tabs = window->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_GE(tabs->count(), 6);
  for (int i = 0; i < tabs->count(); ++i) {
    const QString label = tabs->tabText(i);
    SCOPED_TRACE(label.toStdString());
    tabs->setCurrentIndex(i);
    settle();
    shoot(QStringLiteral("settings-") + label);
    expectNoSidewaysScroll(window);
    const QStringList found = withoutKeptCases(walk(window));
    EXPECT_TRUE(found.isEmpty()) << listed(found);
  }
  expectFullFrame(window);
  // The window's own buttons are dialog buttons, not larger than a line of
  // the page's controls.
  for (const QString& text : {QStringLiteral("Ok"), QStringLiteral("Cancel")}) {
    QPushButton* button = nullptr;
    for (QPushButton* b : window->findChildren<QPushButton*>())
      if (b->text() == text && b->parentWidget() && !tabs->isAncestorOf(b)) button = b;
    ASSERT_NE(button, nullptr) << text.toStdString();
    EXPECT_LE(button->height(), 40) << text.toStdString();
  }
}

// The effects page as "-debug" adds it: the effect list read from the
// presets, each filter with its editor pane.
TEST_P(ScreenFit, EveryEffectPaneFitsTheSettingsWindow) {
  m_effects = std::make_unique<audio::EffectConfig>(
      nullptr, QString::fromLatin1(audio::EffectConfig::kDefaultPath), true);
  settings_manager::instance()->addPanel(Settings_Effects,
                                         new audio::settings_effects(m_effects.get()));
  settings_window* window = openSettings();
  auto* tabs = window->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  int effectsTab = -1;
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->tabText(i) == QLatin1String("effects")) effectsTab = i;
  ASSERT_GE(effectsTab, 0);
  tabs->setCurrentIndex(effectsTab);
  settle();
  auto* list = window->findChild<QListWidget*>(QStringLiteral("_customFilterListWidget"));
  auto* filters = window->findChild<FilterTabWidget*>(QStringLiteral("tabWidget"));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(filters, nullptr);
  ASSERT_GT(list->count(), 5);
  QSet<QString> seen;
  for (int row = 0; row < list->count(); ++row) {
    list->setCurrentRow(row);
    settle();
    for (int i = 0; i < filters->count(); ++i) {
      const QString filter = filters->tabText(i);
      if (seen.contains(filter)) continue;
      seen.insert(filter);
      SCOPED_TRACE((list->item(row)->text() + " / " + filter).toStdString());
      filters->setCurrentIndex(i);
      settle();
      shoot(QStringLiteral("effects-") + filter.toLower());
      expectFullFrame(window);
      if (!isWidePane(filter)) expectNoSidewaysScroll(window);
      const QStringList found = walk(window);
      EXPECT_TRUE(found.isEmpty()) << listed(found);
    }
  }
  EXPECT_GE(seen.size(), 5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenFit, ::testing::Values(QSize(1920, 1080), QSize(1024, 600)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                           return std::to_string(info.param.width()) + "x" +
                                  std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace dj::test
