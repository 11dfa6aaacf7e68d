// The main window hub, bare (no layout), offscreen, wired to a fake engine
// as the main controller wires the real one.
#include "mainwindow/guiview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplashScreen>
#include <algorithm>
#include <functional>
#include <vector>

#include "app/messageboxprovider.h"
#include "app/settingsmanager.h"
#include "app/splashscreen.h"
#include "app/virtualpanel.h"
#include "audio/records/enginerecords.h"
#include "settings/settingswindow.h"
#include "tests/support/testenv.h"

namespace dj::view {
namespace {

class TestPanel : public Virtual_panel {
 public:
  TestPanel(QString name, int group, QWidget* parent)
      : Virtual_panel(parent), m_name(std::move(name)), m_group(group) {}
  QString name() const override { return m_name; }
  int group() const override { return m_group; }

 private:
  QString m_name;
  int m_group;
};

// The hub with its registry open to the tests.
class TestHub : public GUIView {
 public:
  using GUIView::close_requested_by_action;
  using GUIView::deck_playing;
  using GUIView::panel_groups;
  using GUIView::panels;
  using GUIView::registerPanels;
  using GUIView::visible_panels;
  dj::common::SplashScreen* splash() const { return about_splash; }
};

// What the engine does with the hub's actions: show_panel answers 97 from
// the names and groups it was given, zoom 98, extend_browser 101.
class FakeEngine : public QObject {
  Q_OBJECT
 public:
  std::vector<std::pair<UIActionEnum, control_value>> received;

 public slots:
  void received_ui_action(dj::UIActionEnum action, int channel, dj::control_value value) {
    received.push_back({action, value});
    if (action == UI_show_panel) {
      Panel_info info = value.payload.value<Panel_info>();
      if (!info.visible_panels.isEmpty()) {
        m_visible = info.visible_panels;
        m_groupsByName = info.panel_groups_by_name;
        m_groups = info.panel_groups;
      }
      info.name = value.text;
      info.panels.clear();
      info.visible_panels = switch_panels(m_visible, value.text, m_groupsByName, m_groups);
      emit send_audio_property_changed(AUDIO_PANEL_REQUEST, channel, QVariant::fromValue(info));
    } else if (action == UI_zoom) {
      emit send_audio_property_changed(AUDIO_ZOOM, channel, QVariant::fromValue(value));
    } else if (action == UI_extend_browser) {
      emit send_audio_property_changed(AUDIO_EXTEND_BROWSER, channel, 0);
    }
  }

 signals:
  void send_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);
  void send_error(dj::DJErrorEnum category, int channel, QVariant value);

 private:
  QStringList m_visible;
  PanelGroupsByName m_groupsByName;
  PanelNamesByGroup m_groups;
};

// One emission of one of the hub's three outputs.
struct Out {
  QString output;  // "engine", "private" or "views"
  int id;          // action or property
  int channel;
  bool operator==(const Out&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Out& o) {
  return os << o.output.toStdString() << " " << o.id << "@" << o.channel;
}

class Hub : public ::testing::Test {
 public:
  void SetUp() override {
    hub.reset();  // one main window at a time
    hub = std::make_unique<TestHub>();
    outs.clear();
    values.clear();
    // The recorders first, so that an answer of the engine is listed after
    // the action that asked for it.
    QObject::connect(hub.get(), &GUIView::send_ui_action, hub.get(),
                     [this](UIActionEnum a, int c, control_value v) {
                       outs.push_back({"engine", a, c});
                       values.push_back(v);
                     });
    QObject::connect(hub.get(), &GUIView::send_private_ui_action, hub.get(),
                     [this](UIActionEnum a, int c, control_value v) {
                       outs.push_back({"private", a, c});
                       values.push_back(v);
                     });
    QObject::connect(hub.get(), &GUIView::send_audio_property_changed, hub.get(),
                     [this](AUDIOEnum p, int c, QVariant) {
                       outs.push_back({"views", p, c});
                     });
    QObject::connect(hub.get(), &GUIView::send_ui_action, &engine, &FakeEngine::received_ui_action);
    QObject::connect(&engine, &FakeEngine::send_audio_property_changed, hub.get(),
                     &GUIView::received_audio_property_changed);
    QObject::connect(&engine, &FakeEngine::send_error, hub.get(), &GUIView::received_error);
    dj::test::clearAnsweredBoxes();
  }
  void TearDown() override {
    dj::test::setBoxAnswerText(QString());
    dj::test::installBoxAnswerer();
    hub.reset();
  }

  // Panels: "A" (no group); "X", "Y" in group 2; "five" held by five
  // objects. Registered as the skin window does; the hub then tells the
  // engine.
  void addPanels() {
    // As the skin window does: the stored list gives way to the registry's.
    hub->visible_panels.clear();
    QList<Virtual_panel*> group;
    for (auto [name, g] : {std::pair{"A", -1}, {"X", 2}, {"Y", 2}}) {
      auto* panel = new TestPanel(name, g, hub.get());
      panel->setVisible(QString(name) != "Y");
      group.append(panel);
    }
    for (int i = 0; i < 5; ++i) group.append(new TestPanel("five", -1, hub.get()));
    hub->registerPanels(group);
    hub->show_visible_panels();
    outs.clear();
    values.clear();
    engine.received.clear();
  }
  TestPanel* panel(const QString& name, int i = 0) {
    return static_cast<TestPanel*>(hub->panels.value(name).value(i));
  }
  void act(UIActionEnum action, int channel = 0, const QString& text = QString()) {
    control_value value;
    value.text = text;
    hub->receive_action(action, channel, value);
  }
  void property(AUDIOEnum property, int channel, QVariant value = 0) {
    emit engine.send_audio_property_changed(property, channel, value);
  }

  FakeEngine engine;
  std::unique_ptr<TestHub> hub;
  std::vector<Out> outs;
  std::vector<control_value> values;
};

TEST_F(Hub, RoutesEachActionToItsOutputs) {
  dj::installSettingsWindow();
  QCoreApplication::setApplicationVersion(QStringLiteral("2.0.84"));
  struct Row {
    UIActionEnum action;
    int channel;
    const char* text;
    std::vector<Out> expected;
    std::function<void(Hub&)> check;
  } rows[] = {
      {UI_nothing, 1, "", {}, {}},
      {UI_close,
       0,
       "",
       {{"engine", UI_close, 0}},
       [](Hub& t) {
         EXPECT_EQ(t.values.back().value, 1.0);
         EXPECT_EQ(dj::test::answeredBoxes().size(), 1);
       }},
      {UI_minimize, 0, "", {}, [](Hub& t) { EXPECT_TRUE(t.hub->isMinimized()); }},
      {UI_maximize, 0, "", {{"private", UI_maximize, 0}}, [](Hub& t) {
         EXPECT_TRUE(t.hub->isMaximized());
         EXPECT_EQ(t.values.back().value, 1);  // the maximise buttons light
       }},
      {UI_about,
       0,
       "",
       {},
       [](Hub& t) {
         EXPECT_TRUE(t.hub->splash()->isVisible());
         EXPECT_EQ(t.hub->splash()->message(), "Version: 2.0.84 \n");
       }},
      {UI_settings,
       0,
       "",
       {},
       [](Hub& t) {
         settings_window* window = settings_manager::instance()->window();
         EXPECT_FALSE(window->isHidden());
         EXPECT_EQ(window->parentWidget(), t.hub.get());
       }},
      {UI_zoom, 2, "", {{"private", UI_zoom, 2}}, {}},
      {UI_show_panel,
       0,
       "Y",
       {{"engine", UI_show_panel, 0}, {"views", AUDIO_PANEL_REQUEST, 0}},
       [](Hub& t) {
         EXPECT_EQ(t.values.back().payload.value<Panel_info>().name, "Y");
         EXPECT_TRUE(t.panel("Y")->isVisibleTo(t.hub.get()));
         EXPECT_FALSE(t.panel("X")->isVisibleTo(t.hub.get()));
       }},
      {UI_hide_panel,
       0,
       "A",
       {{"private", UI_hide_panel, 0}},
       [](Hub& t) {
         EXPECT_TRUE(t.panel("A")->isHidden());
         EXPECT_FALSE(t.hub->visible_panels.contains("A"));
         EXPECT_TRUE(t.engine.received.empty());
       }},
      {UI_play_pause, 1, "", {{"engine", UI_play_pause, 1}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "action " << row.action);
    SetUp();
    addPanels();
    act(row.action, row.channel, row.text);
    EXPECT_EQ(outs, row.expected);
    if (row.check) row.check(*this);
    TearDown();
  }
}

TEST_F(Hub, HidingANameHidesEveryObjectItStandsFor) {
  addPanels();
  ASSERT_EQ(hub->visible_panels.count("five"), 5);
  act(UI_hide_panel, 1, "five");
  const std::vector<Out> five(5, Out{"private", UI_hide_panel, 0});
  EXPECT_EQ(outs, five);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(panel("five", i)->isHidden()) << i;
  EXPECT_FALSE(hub->visible_panels.contains("five"));
  EXPECT_TRUE(engine.received.empty());

  // Names that stand for nothing: nothing hides, nothing is sent.
  const QStringList before = hub->visible_panels;
  outs.clear();
  for (const QString& text :
       {QString(), QString("unknown"), QString(10000, QChar('x')), QString("A;X"), QString("A^X")})
    act(UI_hide_panel, 0, text);
  EXPECT_TRUE(outs.empty());
  EXPECT_EQ(hub->visible_panels, before);
  EXPECT_FALSE(panel("A")->isHidden());
}

TEST_F(Hub, StateValuesAreRelayedAndSetTheWindowsOwnState) {
  addPanels();
  // 97 on channel -1 is applied like on channel 0.
  Panel_info info;
  info.name = "Y";
  property(AUDIO_PANEL_REQUEST, -1, QVariant::fromValue(info));
  EXPECT_TRUE(panel("Y")->isVisibleTo(hub.get()));
  EXPECT_FALSE(panel("X")->isVisibleTo(hub.get()));
  // A 97 or 98 whose payload is of another kind is relayed, nothing more.
  property(AUDIO_PANEL_REQUEST, 0, QStringLiteral("X"));
  EXPECT_TRUE(panel("Y")->isVisibleTo(hub.get()));
  property(AUDIO_ZOOM, 1, 5);
  // 98 on channel 1: a private zoom, then the relay; on -1 only the relay.
  property(AUDIO_ZOOM, 1, QVariant::fromValue(control_value{}));
  property(AUDIO_ZOOM, -1, QVariant::fromValue(control_value{}));
  const std::vector<Out> expected = {
      {"views", AUDIO_PANEL_REQUEST, -1}, {"views", AUDIO_PANEL_REQUEST, 0},
      {"views", AUDIO_ZOOM, 1},           {"private", UI_zoom, 1},
      {"views", AUDIO_ZOOM, 1},           {"views", AUDIO_ZOOM, -1}};
  EXPECT_EQ(outs, expected);

  // Errors go on unchanged.
  QSignalSpy errors(hub.get(), &GUIView::send_error);
  emit engine.send_error(DJERROR_AUTOMIX, 2, QStringLiteral("why"));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0][1].toInt(), 2);
  EXPECT_EQ(errors[0][2].toString(), "why");
}

TEST_F(Hub, TheQuitBoxAsksAboutPlayingDecks) {
  struct Seen {
    QString text, informative, defaultButton, escapeButton;
  };
  std::vector<Seen> seen;
  MessageBoxProvider::setAnswerer([&](QMessageBox& box) {
    seen.push_back({box.text(), box.informativeText(), box.defaultButton()->text(),
                    box.escapeButton()->text()});
    box.escapeButton()->click();
    return 0;
  });
  const QString question =
      "<center style =\"font-weight: bold;color : #E6E6E6 \">Do you want to quit Orvato?</center>";
  const QString playing =
      "<center style =\"font-weight: bold;color : #E6E6E6 \">Decks are playing</center>";
  // Deck 2 plays, then pauses; channels 0 and 5 set no flag but are relayed.
  property(AUDIO_PLAYING, 2, true);
  act(UI_close);
  property(AUDIO_PAUSED, 2);
  act(UI_close);
  property(AUDIO_PLAYING, 0, true);
  property(AUDIO_PLAYING, 5, true);
  act(UI_close);
  property(AUDIO_PLAYING, 1, true);
  property(AUDIO_UNLOADED, 1);
  act(UI_close);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].text, playing);
  EXPECT_EQ(seen[0].informative, question);
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(seen[i].text, question) << i;
    EXPECT_TRUE(seen[i].informative.isEmpty()) << i;
  }
  EXPECT_EQ(seen[0].defaultButton, "Ok");
  EXPECT_EQ(seen[0].escapeButton, "Cancel");
  // Cancelled every time: no close went out.
  for (const Out& o : outs) EXPECT_NE(o.output, "engine");
  EXPECT_EQ(std::count(outs.begin(), outs.end(), Out{"views", AUDIO_PLAYING, 5}), 1);
}

TEST_F(Hub, TheCloseCarriesWhetherItCameFromTheCloseAction) {
  // The skin's close, cancelled; then a close from the system, confirmed.
  dj::test::setBoxAnswerText("Cancel");
  hub->show();
  act(UI_close);
  EXPECT_TRUE(outs.empty());
  EXPECT_TRUE(hub->isVisible());
  dj::test::setBoxAnswerText("Ok");
  EXPECT_TRUE(hub->close());
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0], (Out{"engine", UI_close, 0}));
  EXPECT_EQ(values[0].kind, CV_auto);
  EXPECT_EQ(values[0].value, 1.0);

  // A plain close from the system.
  TearDown();
  SetUp();
  hub->show();
  EXPECT_TRUE(hub->close());
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(values[0].value, -1.0);
  EXPECT_FALSE(hub->isVisible());

  // A box that ends with no button pressed (a termination signal ends the
  // event loops) keeps the window.
  TearDown();
  SetUp();
  hub->show();
  MessageBoxProvider::setAnswerer([](QMessageBox&) { return 0; });
  EXPECT_FALSE(hub->close());
  EXPECT_TRUE(outs.empty());
  EXPECT_TRUE(hub->isVisible());
}

TEST_F(Hub, MaximizeTogglesBetweenBothStates) {
  hub->show();
  act(UI_maximize);
  EXPECT_TRUE(hub->isMaximized());
  act(UI_maximize);
  EXPECT_FALSE(hub->isMaximized());
  EXPECT_FALSE(hub->isMinimized());
  // Only the views hear of it: the maximise buttons light, then go dark.
  EXPECT_EQ(outs, (std::vector<Out>{{"private", UI_maximize, 0}, {"private", UI_maximize, 0}}));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].value, 1);
  EXPECT_EQ(values[1].value, 0);
}

TEST_F(Hub, AClickOnTheAboutSplashHidesIt) {
  EXPECT_EQ(hub->splash(), nullptr);  // its picture is not made before it is asked for
  act(UI_about);
  QSplashScreen* splash = hub->splash();
  ASSERT_TRUE(splash->isVisible());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(splash, &press);
  EXPECT_FALSE(splash->isVisible());
}

// The engine is told the names and groups of every registered object, and
// no widget.
TEST_F(Hub, TheRegistryReachesTheEngineAsNamesAndGroups) {
  addPanels();
  hub->show_visible_panels();
  ASSERT_EQ(engine.received.size(), 1u);
  const Panel_info sent = engine.received[0].second.payload.value<Panel_info>();
  EXPECT_TRUE(sent.panels.isEmpty());
  EXPECT_TRUE(sent.name.isEmpty());
  EXPECT_EQ(sent.visible_panels, (QStringList{"A", "X", "five", "five", "five", "five", "five"}));
  EXPECT_EQ(sent.panel_groups_by_name.value("five"), QList<int>(5, -1));
  EXPECT_EQ(sent.panel_groups_by_name.value("Y"), QList<int>{2});
  EXPECT_EQ(sent.panel_groups.value(2), (QStringList{"X", "Y"}));
}

QString storedVisiblePanels() {
  settings_manager::instance()->save();
  return settings_manager::instance()->value(Settings_Skin, "visible-panels");
}

TEST(HubSettings, TheVisiblePanelsAreStoredAndRead) {
  struct Case {
    QStringList visible;
    QString stored;
  } cases[] = {{{"a", "", "b"}, "a;b;"}, {{}, ""}};
  for (const Case& c : cases) {
    {
      TestHub hub;
      hub.visible_panels = c.visible;
    }
    EXPECT_EQ(storedVisiblePanels(), c.stored);
  }
  // Read back at construction; a list whose first entry is empty is not.
  struct Read {
    QString stored;
    qsizetype entries;
  } reads[] = {{"a;b;", 3}, {";;;", 0}, {QStringList(10000, "p").join(';'), 10000}};
  for (const Read& r : reads) {
    settings_manager::instance()->setValue(Settings_Skin, "visible-panels", r.stored);
    TestHub hub;
    EXPECT_EQ(hub.visible_panels.size(), r.entries);
  }
}

}  // namespace
}  // namespace dj::view

#include "guiview_test.moc"
