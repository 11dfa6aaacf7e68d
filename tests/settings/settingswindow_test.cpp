// The settings window over fake pages: the Ok, Cancel and close cycle, the
// tab labels, the buttons, the touch look and config.xml on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTouchEvent>
#include <functional>

#include "app/appeventfilter.h"
#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "platform/system/touchkeyboard.h"
#include "settings/settingswindow.h"
#include "tests/settings/fakepages.h"

using dj::settings_manager;
using dj::test::FakePage;

namespace {

// Tests how the settings window drives its pages, using fake pages that write each call into a
// shared log. The store holds the registered pages, the window shows them as tabs, and Ok, Cancel
// and close turn into load, apply, cancel and save calls on the pages loaded in that opening. Most
// checks compare that log and the stored "value" of a category. Store and window are shared by the
// process, so each test removes the pages it registered.
QString storedValue(SettingsCategory_enum category) {
  return settings_manager::instance()->value(category, QStringLiteral("value"));
}

// A missing or unreadable file gives an empty array, so a check for some content fails instead of
// reading nothing unnoticed.
QByteArray configOnDisk() {
  QFile file(settings_manager::configPath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the first button of the settings window with exactly this text, or null when there is
// none, so callers check the result.
QPushButton* button(const QString& text) {
  for (QPushButton* b : settings_manager::instance()->window()->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Three pages as the window meets them: deferred (audio), immediate
// (mixer), and one that may veto (about); all removed at the end.
struct Pages {
  // The pages keep a pointer to this list. The destructor's body removes them while the list still
  // exists, since members are destroyed after it.
  QStringList log;
  FakePage* deferred;
  FakePage* immediate;
  FakePage* third;
  explicit Pages(bool veto) {
    auto* store = settings_manager::instance();
    // Values left by an earlier test go before the pages are built, because a page reads its value
    // in its constructor; with none stored it starts at 7.
    store->removeValue(Settings_Audio, QStringLiteral("value"));
    store->removeValue(Settings_Mixer, QStringLiteral("value"));
    deferred = new FakePage(FakePage::Deferred, Settings_Audio, &log, "d");
    immediate = new FakePage(FakePage::Immediate, Settings_Mixer, &log, "i");
    third = new FakePage(veto ? FakePage::Vetoing : FakePage::Deferred, Settings_About, &log, "v");
    store->addPanel(Settings_Audio, deferred);
    store->addPanel(Settings_Mixer, immediate);
    store->addPanel(Settings_About, third);
  }
  ~Pages() {
    auto* store = settings_manager::instance();
    // The window is hidden first, so no page is taken out of a window still on screen.
    store->close_window(false);
    for (int c : {Settings_Audio, Settings_Mixer, Settings_About}) store->removePanel(c);
  }
};

}  // namespace

TEST(SettingsWindow, OkCancelAndCloseOverDeferredImmediateAndVetoingPages) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  const QStringList all = {"d", "i", "v"};
  // Spells out one call on all three pages in tab order: each("apply") is d.apply, i.apply,
  // v.apply.
  auto each = [&](const QString& op) {
    QStringList out;
    for (const QString& p : all) out << p + "." + op;
    return out;
  };
  struct Case {
    const char* name;
    bool veto;
    std::function<void()> act;
    QStringList calls;
    bool visible;
    QString deferred, immediate;  // stored afterwards ("7" is the default)
  };
  auto* window = store->window();
  // All pages are applied before any is saved. In "ok vetoed" the third page refuses, so no save
  // follows: the deferred page keeps 7 in the store, while the immediate one wrote its 8 during
  // apply. Closing afterwards cancels the deferred edit but does not take that 8 back.
  const std::vector<Case> cases = {
      {"ok", false, [&] { window->apply_settings(); }, each("apply") + each("save"), false, "8",
       "8"},
      {"ok vetoed", true, [&] { window->apply_settings(); }, each("apply"), true, "7", "8"},
      {"cancel", false, [&] { window->cancel_settings(); }, each("cancel") + each("save"), false,
       "7", "7"},
      {"close", false, [&] { window->close(); }, each("cancel") + each("save"), false, "7", "7"},
      {"veto then close", true,
       [&] {
         window->apply_settings();
         window->close();
       },
       each("apply") + each("cancel") + each("save"), false, "7", "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so each starts from the default 7 and an empty log; the destructor
    // unregisters the pages at the end of the pass.
    Pages pages(c.veto);
    store->show_window(true);
    // Every tab shown once, so every page takes part.
    auto* tabs = window->findChild<QTabWidget*>();
    // A page is loaded when its tab is first shown, and an unloaded page would get neither apply
    // nor save.
    for (int i = 0; i < tabs->count(); ++i) tabs->setCurrentIndex(i);
    EXPECT_EQ(pages.log, each("load"));
    EXPECT_TRUE(window->isVisible());
    // Drops the load calls, so the log holds just what the action under test causes.
    pages.log.clear();
    pages.deferred->edit = 8;
    pages.immediate->edit = 8;
    c.act();
    EXPECT_EQ(pages.log, c.calls);
    EXPECT_EQ(window->isVisible(), c.visible);
    EXPECT_EQ(storedValue(Settings_Audio), c.deferred);
    EXPECT_EQ(storedValue(Settings_Mixer), c.immediate);
    EXPECT_EQ(pages.deferred->accepted(), c.visible);  // kept after a veto
    // A change is announced once when it was saved, and not at all after a veto or a cancel.
    EXPECT_EQ(pages.deferred->announced, c.deferred == "8" ? 1 : 0);
  }
}

TEST(SettingsWindow, LearnModeHidesAndShowsWithoutReload) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  Pages pages(false);
  store->show_window(true);
  pages.deferred->edit = 9;
  pages.log.clear();
  // Hiding in this way is no Cancel: no page is called, and the unsaved 9 is still there when the
  // window is shown again without a reload.
  store->close_window(false);
  EXPECT_FALSE(store->window()->isVisible());
  store->show_window(false);
  EXPECT_TRUE(store->window()->isVisible());
  EXPECT_TRUE(pages.log.isEmpty());
  EXPECT_EQ(pages.deferred->edit, 9);
  // The edit made before the hiding is still pending, so this Ok stores it.
  store->window()->apply_settings();
  EXPECT_EQ(storedValue(Settings_Audio), "9");
}

TEST(SettingsWindow, NoPage) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  store->show_window(false);  // before any opening with reload: an empty window
  EXPECT_TRUE(store->window()->pageLabels().isEmpty());
  // With no page there is nobody to veto, so Ok simply closes the window.
  store->window()->apply_settings();
  EXPECT_FALSE(store->window()->isVisible());
  store->show_window(true);
  store->window()->cancel_settings();
  EXPECT_FALSE(store->window()->isVisible());
}

TEST(SettingsWindow, ABadStoredFlagIsReplacedByItsDefaultAtConstruction) {
  auto* store = settings_manager::instance();
  // Planted before the page is built, since the constructor reads the value and corrects it.
  store->setValue(Settings_Record, QStringLiteral("value"), QStringLiteral("abc"));
  QStringList log;
  FakePage page(FakePage::Deferred, Settings_Record, &log, "r");
  EXPECT_EQ(page.edit, 7);
  EXPECT_EQ(store->value(Settings_Record, QStringLiteral("value")), "7");
  EXPECT_EQ(page.announced, 0);
  // Base 10 only: "0x10" and " 12" are not numbers.
  for (const char* text : {"0x10", "1e3", "", "99999999999"}) {
    store->setValue(Settings_Record, QStringLiteral("value"), QString::fromLatin1(text));
    // The fallback is 3 here and not the page's own 7, which shows that the default comes from the
    // caller. It is also written back in place of the bad text.
    EXPECT_EQ(page.readSetting(QStringLiteral("value"), 3), 3) << text;
    EXPECT_EQ(store->value(Settings_Record, QStringLiteral("value")), "3") << text;
  }
  // A minus sign is part of a valid number, so -12 is returned and not the fallback.
  store->setValue(Settings_Record, QStringLiteral("value"), QStringLiteral("-12"));
  EXPECT_EQ(page.readSetting(QStringLiteral("value"), 3), -12);
}

TEST(SettingsWindow, TabLabelsFollowTheRegistration) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  struct Case {
    QList<int> categories;
    QStringList labels;
  };
  const QList<int> plain = {0, 4, 5, 9, 10, 11, 12};
  // The same list with categories 1 and 3 added, which brings in the effects and midi tabs.
  const QList<int> debug = {0, 1, 3, 4, 5, 9, 10, 11, 12};
  // A category without a name of its own shows its number, as 15 and 18 do in the last row.
  const std::vector<Case> cases = {
      {plain, {"audio", "mapping", "keyboard", "general", "mixer", "browser", "about"}},
      {debug,
       {"audio", "effects", "midi", "mapping", "keyboard", "general", "mixer", "browser", "about"}},
      {{12, 15, 18}, {"about", "15", "18"}},
  };
  for (const Case& c : cases) {
    for (int category : c.categories)
      store->addPanel(category, new dj::settings_panel(SettingsCategory_enum(category)));
    store->show_window(true);
    EXPECT_EQ(store->window()->pageLabels(), c.labels);
    store->close_window(false);
    // Goes through the whole range and not just this row's categories, so the next row starts with
    // no page registered.
    for (int category = 0; category < dj::kSettingsCategoryCount; ++category)
      store->removePanel(category);
  }
}

// Taking a page out of the tabs and putting it back polishes it again
// under the window's style: an opening over the same pages keeps them in
// place, and still opens on the first page; a page registered since is in.
TEST(SettingsWindow, ReopeningKeepsThePagesInPlaceAndOpensOnTheFirst) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  Pages pages(false);
  store->show_window(true);
  auto* tabs = store->window()->findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  // Leaves the window on its last tab; otherwise opening on the first one would prove nothing.
  tabs->setCurrentIndex(2);
  store->close_window(false);

  // Qt sends a widget this event when its parent changes, so the count shows whether a page was
  // taken out or put in. Returning false lets the event go on to the page.
  struct ParentChanges : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::ParentChange) ++count;
      return false;
    }
  } moves;
  // The filter goes in after the first opening, so moves made then are not counted.
  for (FakePage* page : {pages.deferred, pages.immediate, pages.third})
    page->installEventFilter(&moves);
  store->show_window(true);
  EXPECT_EQ(moves.count, 0);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(store->window()->pageLabels(), (QStringList{"audio", "mixer", "about"}));
  store->close_window(false);

  // Registered last, yet its tab comes before "about": the tabs follow the category and not the
  // order of registration.
  store->addPanel(Settings_Browser, new FakePage(FakePage::Deferred, Settings_Browser, &pages.log, "b"));
  store->show_window(true);
  EXPECT_EQ(store->window()->pageLabels(), (QStringList{"audio", "mixer", "browser", "about"}));
  EXPECT_EQ(tabs->currentIndex(), 0);
  store->close_window(false);
  // The Pages destructor removes just its own three categories. This page writes to the same log,
  // so it has to go before that log does.
  store->removePanel(Settings_Browser);
}

// A page goes into the window when its tab is first shown (putting every
// page in at the first opening held it for a tenth of a second); until
// then the window deletes it as it deletes the pages in their tabs.
TEST(SettingsWindow, APageGoesIntoItsTabWhenTheTabIsFirstShown) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  Pages pages(false);
  store->show_window(true);
  auto* tabs = store->window()->findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  EXPECT_TRUE(store->window()->isAncestorOf(pages.deferred));
  // The page is registered and page(1) returns it, but it has no parent until its tab is shown.
  EXPECT_EQ(pages.immediate->parent(), nullptr);
  EXPECT_EQ(pages.third->parent(), nullptr);
  EXPECT_EQ(store->window()->page(1), pages.immediate);
  tabs->setCurrentIndex(1);
  EXPECT_TRUE(store->window()->isAncestorOf(pages.immediate));
  EXPECT_TRUE(pages.immediate->isVisible());
  EXPECT_EQ(pages.third->parent(), nullptr);
  pages.log.clear();
  store->window()->cancel_settings();
  // The third tab was never shown, so its page is missing from both rounds of calls.
  EXPECT_EQ(pages.log, (QStringList{"d.cancel", "i.cancel", "d.save", "i.save"}));

  QStringList log;
  // A QPointer turns null when its object is deleted, so it can tell later whether the window
  // deleted the page.
  QPointer<QWidget> first = new FakePage(FakePage::Deferred, Settings_Audio, &log, "a");
  QPointer<QWidget> second = new FakePage(FakePage::Deferred, Settings_Mixer, &log, "b");
  {
    // A window of its own, separate from the store's, so that the end of this block destroys it.
    // The second page still has no parent then, so the window itself has to delete it.
    dj::settings_window window;
    window.add_tab("audio", first);
    window.add_tab("mixer", second);
    EXPECT_EQ(second->parent(), nullptr);
  }
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(second.isNull());
}

// An opening loads the current page only; another page loads when its tab
// is first shown in that opening, and only loaded pages take part in Ok,
// so a page never applies what it showed at an earlier opening. A value
// changed elsewhere between two openings shows on the next one.
TEST(SettingsWindow, APageLoadsWhenItsTabIsFirstShownInAnOpening) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  Pages pages(false);
  auto* window = store->window();
  store->show_window(true);
  auto* tabs = window->findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(pages.log, QStringList{"d.load"});
  // The third tab is shown twice in this opening but loaded once; the second tab is left out on
  // purpose.
  tabs->setCurrentIndex(2);
  tabs->setCurrentIndex(0);
  tabs->setCurrentIndex(2);
  EXPECT_EQ(pages.log, (QStringList{"d.load", "v.load"}));
  EXPECT_TRUE(window->loaded(0));
  EXPECT_FALSE(window->loaded(1));

  // Changed elsewhere while the window is open, on a page not shown: Ok
  // leaves it as it is.
  store->setValue(Settings_Mixer, QStringLiteral("value"), QStringLiteral("21"));
  pages.log.clear();
  window->apply_settings();
  EXPECT_EQ(pages.log, (QStringList{"d.apply", "v.apply", "d.save", "v.save"}));
  EXPECT_EQ(storedValue(Settings_Mixer), "21");
  EXPECT_FALSE(window->isVisible());

  // The next opening loads again, with the stored values; the learn mode's
  // hide and show keeps the opening.
  store->setValue(Settings_Audio, QStringLiteral("value"), QStringLiteral("23"));
  store->setValue(Settings_About, QStringLiteral("value"), QStringLiteral("22"));
  pages.log.clear();
  store->show_window(true);
  // A new opening forgets which pages were loaded: the first one loads again and the third waits
  // for its tab, although both were loaded before.
  EXPECT_EQ(pages.log, QStringList{"d.load"});
  EXPECT_EQ(pages.deferred->edit, 23);
  EXPECT_FALSE(window->loaded(2));
  tabs->setCurrentIndex(2);
  EXPECT_EQ(pages.third->edit, 22);
  // An unsaved edit that must survive the hide and show below. A reload would bring back the
  // stored 23.
  pages.deferred->edit = 24;
  store->close_window(false);
  store->show_window(false);
  // First showing of this tab in the opening, so the page loads now and picks up the 21 stored
  // while it was not loaded.
  tabs->setCurrentIndex(1);
  EXPECT_EQ(pages.immediate->edit, 21);
  EXPECT_EQ(pages.log, (QStringList{"d.load", "v.load", "i.load"}));
  EXPECT_EQ(pages.deferred->edit, 24);
  window->apply_settings();
  EXPECT_EQ(storedValue(Settings_Audio), "24");
}

TEST(SettingsWindow, OkActsOnThePressAndCanBeDisabledAlone) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  Pages pages(false);
  store->show_window(true);
  QPushButton* ok = button("Ok");
  QPushButton* cancel = button("Cancel");
  ASSERT_TRUE(ok && cancel);
  // Only Ok follows this switch; Cancel must stay usable so that the window can still be left.
  store->window()->receive_apply_button_enable(false);
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_TRUE(cancel->isEnabled());
  store->window()->receive_apply_button_enable(true);
  pages.log.clear();
  // Only the press is sent. Had the button waited for the release, the log would be empty and the
  // window still open at the checks below.
  QTest::mousePress(ok, Qt::LeftButton);
  // value(0) gives an empty string for an empty list, so a missing call fails the check instead of
  // stopping the program.
  EXPECT_EQ(pages.log.value(0), "d.apply");
  EXPECT_FALSE(store->window()->isVisible());
  // Completes the click, so the button is not left pressed for later tests.
  QTest::mouseRelease(ok, Qt::LeftButton);
}

TEST(SettingsWindow, ATopLevelWindowIsCentredOnThePrimaryScreen) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  store->show_window(true);
  // The centring on the screen is meant for a window without a parent, so this is checked first.
  ASSERT_EQ(store->window()->parentWidget(), nullptr);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint centre = store->window()->frameGeometry().center();
  // The distance is the sum of both offsets. Two pixels are allowed, as centres in whole pixels
  // are rounded.
  EXPECT_LE((centre - screen.center()).manhattanLength(), 2);
  store->close_window(false);
}

TEST(SettingsWindow, ConfigFileIsWrittenAfterAnAcceptedOk) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  Pages pages(false);
  store->show_window(true);
  pages.deferred->edit = 41;
  store->window()->apply_settings();
  // The file is written in the background after Ok, so the test waits before it reads the disk.
  store->waitForWrites();
  EXPECT_TRUE(configOnDisk().contains("<value>41</value>"));

  const QByteArray before = configOnDisk();
  store->show_window(true);
  pages.deferred->edit = 42;
  store->window()->cancel_settings();
  store->waitForWrites();
  // The whole file is compared, so Cancel must not change another key either.
  EXPECT_EQ(configOnDisk(), before);

  // A failed write keeps the old file whole and is logged; the next one
  // succeeds.
  static QStringList warnings;
  warnings.clear();
  auto previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.startsWith("settings:")) warnings << text;
      });
  // Writing past the file size limit raises this signal, which ends the process by default. With
  // the signal ignored the write returns an error, and that is the case under test.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  // Only the soft limit drops to 0. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  none.rlim_cur = 0;
  store->show_window(true);
  pages.deferred->edit = 43;
  // The limit holds for every file the process writes, so it is set right before the Ok and lifted
  // as soon as the write has ended.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  store->window()->apply_settings();
  store->waitForWrites();
  setrlimit(RLIMIT_FSIZE, &old);
  qInstallMessageHandler(previous);
  // The failed write must leave the previous file byte for byte, not an empty or cut one.
  EXPECT_EQ(configOnDisk(), before);
  ASSERT_EQ(warnings.size(), 1) << warnings.join("|").toStdString();
  EXPECT_TRUE(warnings[0].contains("config.xml")) << warnings[0].toStdString();
  store->show_window(true);
  // Nothing is edited here. The store accepted the 43 although the disk write failed, so the page
  // loads it again and this Ok writes it out.
  store->window()->apply_settings();
  store->waitForWrites();
  EXPECT_TRUE(configOnDisk().contains("<value>43</value>"));
}

TEST(SettingsWindow, ShutdownRightAfterOkLeavesTheShutdownsContent) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  {
    // The block ends before the shutdown's save, so the pages are already unregistered by then;
    // their stored values stay in the store.
    Pages pages(false);
    store->show_window(true);
    pages.deferred->edit = 50;
    store->window()->apply_settings();
  }
  // Changed after the Ok; the shutdown's write must win over the pending one.
  store->setValue(Settings_General, QStringLiteral("late"), QStringLiteral("yes"));
  // The disk is read right after this call without waitForWrites(), so save() must have finished
  // the file when it returns. It must contain both the 50 of the Ok and the later value.
  store->save();
  const QByteArray text = configOnDisk();
  EXPECT_TRUE(text.contains("<value>50</value>"));
  EXPECT_TRUE(text.contains("<late>yes</late>"));
}

// Last: a touch is seen for the rest of the process.
TEST(SettingsWindow, TheFirstTouchGivesTheTouchLook) {
  dj::installSettingsWindow();
  auto* store = settings_manager::instance();
  store->show_window(true);
  auto* tabs = store->window()->findChild<QTabWidget*>();
  auto* title = store->window()->findChild<QLabel*>();
  ASSERT_TRUE(tabs && title);
  // The look before any touch, without the wider tabs. It would fail if an earlier test had sent a
  // touch through the filter.
  EXPECT_FALSE(tabs->styleSheet().contains("min-width: 120px"));
  store->close_window(false);

  AppEventFilter filter(std::make_unique<dj::platform::TouchKeyboard>());
  QWidget target;
  auto* device = new QPointingDevice("touch", 1, QInputDevice::DeviceType::TouchScreen,
                                     QPointingDevice::PointerType::Finger,
                                     QInputDevice::Capability::Position, 1, 0);
  QTouchEvent touch(QEvent::TouchBegin, device);
  // The event goes straight to the filter and is not sent through the application; the filter then
  // publishes that touch was used.
  filter.eventFilter(&target, &touch);
  EXPECT_TRUE(dj::app_settings::published()->touch_used);

  // The style is checked after a new opening, because the window was closed when the touch came.
  store->show_window(true);
  EXPECT_TRUE(tabs->styleSheet().contains("min-width: 120px"));
  EXPECT_TRUE(title->styleSheet().contains("font-size:24px"));
  store->close_window(false);
  delete device;
}
