#include "app/settingsmanager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <QTabWidget>
#include <QTest>

#include "app/folders.h"
#include "app/settingspanel.h"
#include "settings/settingswindow.h"
#include "tests/support/hostilexml.h"
#include "tests/support/testenv.h"

using dj::settings_manager;

namespace {

QByteArray readConfig() {
  QFile file(settings_manager::configPath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reopens the store from what is on disk.
settings_manager* reopen() {
  settings_manager::instance()->save();
  return settings_manager::instance();
}

}  // namespace

TEST(SettingsStore, ValuesAndMapsRoundTripThroughTheFile) {
  auto* store = settings_manager::instance();
  store->setValue(Settings_General, "resolution", "1280*800");
  store->setValue(Settings_Audio, "name", QString::fromUtf8("Café <ü> & \"x\""));
  store->setValues(Settings_Mixer, "crossfader_deck_a", {{"L1", "100,0"}, {"L0", "0,100"}});
  store->setValues(Settings_Browser, "genres", {{"Rock", "blue"}, {"Jazz", "black"}}, true,
                   "style", "color");
  store = reopen();

  const QByteArray text = readConfig();
  EXPECT_TRUE(text.startsWith("<config>\n  <general>\n    <resolution>1280*800</resolution>"))
      << text.constData();
  EXPECT_LT(text.indexOf("Jazz"), text.indexOf("Rock"));  // entries in key order

  EXPECT_EQ(store->value(Settings_General, "resolution"), "1280*800");
  EXPECT_EQ(store->value(Settings_Audio, "name"), QString::fromUtf8("Café <ü> & \"x\""));
  EXPECT_EQ(store->values(Settings_Mixer, "crossfader_deck_a"),
            (QMap<QString, QString>{{"L0", "0,100"}, {"L1", "100,0"}}));
  const QMap<QString, QString> genres{{"Jazz", "black"}, {"Rock", "blue"}};
  EXPECT_EQ(store->values(Settings_Browser, "genres", true, "STYLE", "color"), genres);
  // The attribute form read as children is empty, and the other way round.
  EXPECT_TRUE(store->values(Settings_Mixer, "crossfader_deck_a", true, "style", "color").isEmpty());
  store->save();
}

TEST(SettingsStore, ChildElementWinsOverAttribute) {
  struct Case {
    const char* xml;
    const char* expected;
  } cases[] = {
      {"<config><general song-end-alert=\"20\"/></config>", "20"},
      {"<config><general song-end-alert=\"20\"><song-end-alert>30</song-end-alert></general></config>",
       "30"},
      {"<config><general song-end-alert=\"20\"><song-end-alert/></general></config>", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(dj::test::writeFile(settings_manager::configPath(), c.xml));
    auto* store = settings_manager::instance();
    EXPECT_EQ(store->value(Settings_General, "song-end-alert"), c.expected) << c.xml;
    QFile::remove(settings_manager::configPath());
    store->save();
    QFile::remove(settings_manager::configPath());
  }
}

TEST(SettingsStore, RewritingAKeyLeavesOneElementAtTheEnd) {
  auto* store = settings_manager::instance();
  store->setValue(Settings_General, "a", "1");
  store->setValue(Settings_General, "b", "2");
  store->setValue(Settings_General, "a", "3");
  store->setSubValue(Settings_Audio, "FX-effect-1", "effect0", "Echo");
  store->setSubValue(Settings_Audio, "FX-effect-1", "effect1", "Flanger");
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(store->toXml()));
  const QDomElement general = doc.documentElement().firstChildElement("general");
  EXPECT_EQ(general.elementsByTagName("a").count(), 1);
  EXPECT_EQ(general.lastChildElement().tagName(), "a");
  EXPECT_EQ(general.lastChildElement().text(), "3");
  EXPECT_EQ(store->values(Settings_Audio, "FX-effect-1").size(), 2);
  store->removeValue(Settings_General, "a");
  EXPECT_EQ(store->value(Settings_General, "a"), "");
  // Categories without a section neither read nor write.
  store->setValue(Settings_Headphones, "x", "1");
  store->setValue(-1, "x", "1");
  EXPECT_EQ(store->value(Settings_Headphones, "x"), "");
  EXPECT_FALSE(store->toXml().contains("<x>"));
  store->save();
}

TEST(SettingsStore, MissingFileIsSilentAndShutdownCreatesIt) {
  dj::test::clearAnsweredBoxes();
  auto* store = settings_manager::instance();
  EXPECT_EQ(store->value(Settings_Audio, "anything"), "");
  EXPECT_TRUE(dj::test::answeredBoxes().isEmpty());
  EXPECT_FALSE(QFile::exists(settings_manager::configPath()));
  EXPECT_TRUE(store->save());
  EXPECT_TRUE(QFile::exists(settings_manager::configPath()));
}

TEST(SettingsStore, DamagedFileIsKeptAsideAndReported) {
  const QByteArray damaged = "<config><general><a>1</general>";
  ASSERT_TRUE(dj::test::writeFile(settings_manager::configPath(), damaged));
  dj::test::clearAnsweredBoxes();

  auto* store = settings_manager::instance();
  ASSERT_EQ(dj::test::answeredBoxes().size(), 1);
  EXPECT_TRUE(dj::test::answeredBoxes().first().startsWith("The config xml contains errors. \nError: "));
  EXPECT_TRUE(dj::test::answeredBoxes().first().contains("\nLine: 1\nColumn: "));
  EXPECT_EQ(store->value(Settings_General, "a"), "");

  const QStringList aside = QDir(dj::data_folder()).entryList({"config.xml.bad-*"});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dj::data_folder() + "/" + aside.first());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), damaged);

  store->setValue(Settings_General, "a", "2");
  EXPECT_TRUE(store->save());
  EXPECT_EQ(settings_manager::instance()->value(Settings_General, "a"), "2");
  settings_manager::instance()->save();
}

// Damaged files found within the same second each keep a file of their
// own: none takes another's name (the rename failed, and the damaged file
// was then replaced by the defaults at the next save).
TEST(SettingsStore, DamagedFilesWithinOneSecondAreAllKeptAside) {
  for (const QString& old : QDir(dj::data_folder()).entryList({"config.xml*"}))
    QFile::remove(dj::data_folder() + "/" + old);
  // Names of this second and the next are taken already.
  const QDateTime now = QDateTime::currentDateTime();
  QSet<QByteArray> want;
  for (const QDateTime& when : {now, now.addSecs(1)}) {
    const QByteArray earlier = "earlier " + when.toString("HHmmss").toUtf8();
    ASSERT_TRUE(dj::test::writeFile(
        settings_manager::configPath() + ".bad-" + when.toString("yyyyMMdd-HHmmss"), earlier));
    want << earlier;
  }
  for (const QByteArray& damaged : {QByteArray("<config><a>1</config>"), QByteArray("<config>")}) {
    ASSERT_TRUE(dj::test::writeFile(settings_manager::configPath(), damaged));
    want << damaged;
    // Opened on the damaged file, then ended by the save.
    settings_manager::instance()->save();
  }
  QSet<QByteArray> aside;
  for (const QString& name : QDir(dj::data_folder()).entryList({"config.xml.bad-*"})) {
    QFile kept(dj::data_folder() + "/" + name);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    aside << kept.readAll();
  }
  EXPECT_EQ(aside, want);
}

// A file past the reader's limits is refused before a document is built
// (a deep one used to crash every save and the shutdown), kept aside as it
// was and reported; the store goes on with the defaults.
TEST(SettingsStore, HostileFileIsRefusedKeptAsideAndReported) {
  const struct {
    const char* name;
    QByteArray text;
    const char* reason;
  } cases[] = {
      {"nested 4,200 deep", dj::test::deeplyNested(4200, "config"), "nested"},
      {"entity expansion", dj::test::entityExpansion("config", 2000), "entities"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& old : QDir(dj::data_folder()).entryList({"config.xml*"}))
      QFile::remove(dj::data_folder() + "/" + old);
    ASSERT_TRUE(dj::test::writeFile(settings_manager::configPath(), c.text));
    dj::test::clearAnsweredBoxes();

    settings_manager& store = *settings_manager::instance();
    ASSERT_EQ(dj::test::answeredBoxes().size(), 1);
    EXPECT_TRUE(dj::test::answeredBoxes().first().contains(QLatin1String(c.reason)))
        << dj::test::answeredBoxes().first().toStdString();
    const QStringList aside = QDir(dj::data_folder()).entryList({"config.xml.bad-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dj::data_folder() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), c.text);

    // Saving (as at shutdown) ends the store: the next case opens its own.
    store.setValue(Settings_General, "a", "2");
    EXPECT_TRUE(store.save());
    EXPECT_TRUE(readConfig().contains("<general>\n    <a>2</a>")) << readConfig().constData();
  }
}

TEST(SettingsStore, KillDuringTheWriteLeavesAWholeFile) {
  // A child process saves a large document over and over; killing it at any
  // moment must leave a config.xml that parses.
  settings_manager::instance()->setValue(Settings_General, "seed", "1");
  settings_manager::instance()->save();
  for (int round = 0; round < 5; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        auto* store = settings_manager::instance();
        for (int k = 0; k < 2000; ++k)
          store->setValue(Settings_Audio, QString("key%1").arg(k), QString(200, QChar('a' + i % 26)));
        store->save();
      }
    }
    usleep(20000 + round * 15000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    QDomDocument doc;
    QString error;
    EXPECT_TRUE(doc.setContent(readConfig(), &error)) << "round " << round << ": " << error.toStdString();
    EXPECT_EQ(doc.documentElement().tagName(), "config");
  }
}

namespace {
class SpyPanel : public dj::settings_panel {
 public:
  SpyPanel(SettingsCategory_enum category, int* deleted)
      : settings_panel(category), m_deleted(deleted) {}
  ~SpyPanel() override { ++*m_deleted; }
  // Whether the page was in the window when it was asked to prepare.
  void prepare_page() override { preparedInWindow << (window() != this); }
  int* m_deleted;
  QList<bool> preparedInWindow;
  int polished = 0;  // shown (or laid out) as a widget: what show() polishes

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Polish) ++polished;
    return settings_panel::event(event);
  }
};
}  // namespace

// Making the tabs (half of them a step), putting the first page into its
// tab (which restyles the whole page) and showing it there (which polishes
// and lays it out) are steps of their own, a preparation step apart. An
// opening in between shows the page itself.
TEST(SettingsStore, ThePreparationPutsTheFirstPageInAndShowsItInStepsApart) {
  dj::installSettingsWindow();
  enum class Opened { AfterTheTabs, AfterThePageWentIn, AtTheEnd };
  for (const Opened opened : {Opened::AfterTheTabs, Opened::AfterThePageWentIn, Opened::AtTheEnd}) {
    SCOPED_TRACE(int(opened));
    int deleted = 0;
    auto* store = settings_manager::instance();
    auto* audio = new SpyPanel(Settings_Audio, &deleted);
    store->addPanel(Settings_Audio, audio);
    store->addPanel(Settings_Mixer, new SpyPanel(Settings_Mixer, &deleted));
    for (int step = 0; step < 3; ++step) ASSERT_TRUE(store->prepare_step());
    EXPECT_EQ(store->window()->pageLabels(), QStringList{"audio"});
    ASSERT_TRUE(store->prepare_step());
    EXPECT_EQ(store->window()->pageLabels(), (QStringList{"audio", "mixer"}));
    EXPECT_EQ(audio->parentWidget(), nullptr);

    if (opened != Opened::AfterTheTabs) {
      ASSERT_TRUE(store->prepare_step());
      ASSERT_NE(audio->parentWidget(), nullptr);
      EXPECT_TRUE(store->window()->isAncestorOf(audio));
      EXPECT_EQ(audio->polished, 0);
      EXPECT_TRUE(audio->preparedInWindow.isEmpty());
    }
    if (opened == Opened::AtTheEnd) {
      ASSERT_TRUE(store->prepare_step());
      EXPECT_EQ(audio->preparedInWindow, QList<bool>{true});
    }
    store->show_window(true);
    EXPECT_TRUE(audio->isVisible());
    EXPECT_TRUE(store->window()->isAncestorOf(audio));
    EXPECT_EQ(audio->polished, 1);
    EXPECT_TRUE(store->window()->loaded(0));
    store->close_window(false);
    store->save();
    EXPECT_EQ(deleted, 2);
  }
}

TEST(SettingsStore, PageRegistryAndTabOrder) {
  dj::installSettingsWindow();
  int deleted = 0;
  auto* store = settings_manager::instance();
  {
    SpyPanel outside(Settings_General, &deleted);
    store->addPanel(19, &outside);  // ignored: the store does not take it
    EXPECT_EQ(store->panel(19), nullptr);
  }
  deleted = 0;
  auto* first = new SpyPanel(Settings_General, &deleted);
  store->addPanel(Settings_General, first);
  store->addPanel(Settings_General, first);
  EXPECT_EQ(deleted, 0);
  store->addPanel(Settings_General, new SpyPanel(Settings_General, &deleted));
  EXPECT_EQ(deleted, 1);
  store->addPanel(Settings_Mixer, new SpyPanel(Settings_Mixer, &deleted));
  store->addPanel(Settings_Audio, new SpyPanel(Settings_Audio, &deleted));

  store->show_window(true);
  EXPECT_EQ(store->window()->pageLabels(), (QStringList{"audio", "general", "mixer"}));
  store->close_window(false);
  store->save();
  EXPECT_EQ(deleted, 4);
}

// The window is a child of the main view and its pages go with it: a store
// closed after the main view has gone deletes no page a second time.
TEST(SettingsStore, PagesThatWentWithTheMainViewAreNotDeletedAgain) {
  dj::installSettingsWindow();
  int deleted = 0;
  auto* store = settings_manager::instance();
  auto main = std::make_unique<QWidget>();
  store->set_main_view(main.get(), main.get());
  store->addPanel(Settings_Audio, new SpyPanel(Settings_Audio, &deleted));
  store->show_window(true);
  ASSERT_TRUE(main->isAncestorOf(store->panel(Settings_Audio)));
  store->close_window(false);
  main.reset();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(store->panel(Settings_Audio), nullptr);
  store->save();
  EXPECT_EQ(deleted, 1);
}

// Prepared ahead, the hidden window holds its tabs and first page but has
// loaded nothing; its first opening then loads that page where it already
// is. The preparation runs after prepare_window returns, in steps of at
// most one page each, so that no event of it holds the views for longer.
// While the window is shown, preparing leaves it as the user has it.
TEST(SettingsStore, APreparedWindowOpensWithItsFirstPageInPlace) {
  dj::installSettingsWindow();
  int deleted = 0;
  auto* store = settings_manager::instance();
  auto* audio = new SpyPanel(Settings_Audio, &deleted);
  auto* mixer = new SpyPanel(Settings_Mixer, &deleted);
  store->addPanel(Settings_Audio, audio);
  store->addPanel(Settings_Mixer, mixer);
  // The pages' work so far: each page put into the window, each page's
  // own preparation.
  const auto pageWork = [&] {
    return int(audio->parentWidget() != nullptr) + int(mixer->parentWidget() != nullptr) +
           int(audio->preparedInWindow.size() + mixer->preparedInWindow.size());
  };

  // Step by step: no step does more than one page.
  QList<int> work{pageWork()};
  while (store->prepare_step()) work << pageWork();
  EXPECT_EQ(work, (QList<int>{0, 0, 0, 0, 0, 1, 2, 3}));
  dj::settings_window* window = store->window();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->pageLabels(), (QStringList{"audio", "mixer"}));
  QWidget* slot = audio->parentWidget();
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(window->isAncestorOf(audio));
  EXPECT_EQ(mixer->parentWidget(), nullptr);  // placed when its tab is shown
  EXPECT_FALSE(window->loaded(0));
  EXPECT_EQ(audio->preparedInWindow, QList<bool>{true});
  EXPECT_EQ(mixer->preparedInWindow.size(), 1);

  // As the program asks for it: the steps run from the event loop, after
  // prepare_window has returned.
  store->prepare_window();
  EXPECT_EQ(mixer->preparedInWindow.size(), 1);
  QTRY_COMPARE(mixer->preparedInWindow.size(), 2);
  EXPECT_EQ(audio->preparedInWindow.size(), 2);
  EXPECT_EQ(audio->parentWidget(), slot);

  store->show_window(true);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(audio->parentWidget(), slot);
  EXPECT_EQ(window->pageLabels(), (QStringList{"audio", "mixer"}));
  EXPECT_TRUE(window->loaded(0));

  auto* tabs = window->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentIndex(1);
  store->prepare_window();
  EXPECT_FALSE(store->prepare_step());
  QCoreApplication::processEvents();
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(audio->preparedInWindow.size(), 2);  // not while shown
  EXPECT_TRUE(window->loaded(1));
  store->close_window(false);
  store->save();
  EXPECT_EQ(deleted, 2);
}
