// Panel requests and the views' actions the engine relays, with fake decks.
#include <gtest/gtest.h>

#include <climits>

#include "app/virtualpanel.h"
#include "enginetest.h"

namespace dj::audio {
namespace {

// Drives the engine with UI actions and reads back what it sent and which mode calls the fake
// decks recorded. Each helper touches the engine, the decks and the recorded signals only inside
// inEngine, and hands copies to the test body, so the checks themselves run on plain local data.
class PanelsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    start();
    // Whatever start() made the engine send is dropped here, because the tests count signals
    // exactly.
    clear();
  }
  // Forgets the recorded signals and deck calls only. A deck's sourceMode and the panel state held
  // by the engine carry over, so a test looping over rows must set those itself.
  void clear() {
    inEngine([&] {
      sent.clear();
      for (FakeDeck* d : decks) d->calls.clear();
    });
  }
  void act(UIActionEnum action, int channel, control_value v) {
    inEngine([&] { engine->received_ui_action(action, channel, v); });
  }
  // Leaves kind, value and pressed at their defaults; a panel request needs only the text and,
  // when the views report their state, a Panel_info as payload.
  void act(UIActionEnum action, int channel, const QString& text, QVariant payload = {}) {
    control_value v;
    v.text = text;
    v.payload = std::move(payload);
    act(action, channel, v);
  }
  // The panel modes each deck was switched to, "deck:mode" in order.
  QStringList modes() {
    QStringList out;
    inEngine([&] {
      for (FakeDeck* d : decks) {
        // The prefix with its space is 13 characters, so mid(13) leaves the mode: "setPanelMode 3"
        // on deck 2 becomes "2:3". The decks are walked one after the other, so calls to different
        // decks come out by deck, not by time.
        for (const QString& c : d->calls)
          if (c.startsWith("setPanelMode ")) out << QString("%1:%2").arg(d->number).arg(c.mid(13));
      }
    });
    return out;
  }
  std::vector<Sent> requests() {
    std::vector<Sent> out;
    inEngine([&] { out = of(0, AUDIO_PANEL_REQUEST); });
    return out;
  }
};

TEST_F(PanelsTest, AChannelFromOneHundredUpSwitchesTheSourceMode) {
  struct Row {
    int channel;
    QStringList modes;
  };
  // The scale of the channel gives the mode and its leading digit the deck: 2999 is 2 in the
  // thousands, so deck 2 goes to mode 1, and 200000 is deck 2 in mode 3. A leading 3 switches
  // nothing at any scale, and neither does INT_MAX, whose count of hundred thousands is 21474.
  const Row rows[] = {
      {100, {"1:0"}},   {299, {"2:0"}},   {1000, {"1:1"}},      {2999, {"2:1"}},
      {10000, {"1:2"}}, {20000, {"2:2"}}, {100000, {"1:3"}},    {200000, {"2:3"}},
      {300, {}},        {3000, {}},       {30000, {}},          {300000, {}},
      {INT_MAX, {}},    {99, {}},         {kChannelActive, {}}, {kChannelDefault, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.channel);
    clear();
    act(UI_show_panel, r.channel, "mixer");
    EXPECT_EQ(modes(), r.modes);
    // 99 is no channel at all; every other request reaches the views.
    const std::vector<Sent> got = requests();
    ASSERT_EQ(got.size(), r.channel == 99 ? 0u : 1u);
    if (got.empty()) continue;
    // The request keeps the channel exactly as it came in, 299 included; it is not reduced to a
    // deck number.
    EXPECT_EQ(got[0].channel, r.channel);
    EXPECT_EQ(got[0].value.value<Panel_info>().name, "mixer");
  }
}

// The macro panel rows set their bank's flag, then ask for their panel on
// the bank's channel, which switches no deck's source mode.
TEST_F(PanelsTest, TheMacroPanelRowsEndWithTheirPanelRequest) {
  for (UIActionEnum action :
       {UI_enable_macro_fx_panel, UI_disable_macro_fx_panel, UI_toggle_macro_fx_panel}) {
    for (int bank : {1, 2}) {
      SCOPED_TRACE(QString("%1 bank %2").arg(int(action)).arg(bank).toStdString());
      clear();
      act(action, bank, "macro fx");
      // Takes the signals of all ids in one list, since the order between the flag and the request
      // is what is being tested.
      std::vector<Sent> all;
      inEngine([&] { all = of(0); });
      // Gives the position of the first signal with this id, or -1. As the flag's position is
      // asserted to be at least 0, a missing request fails the next assertion before its -1 could
      // be used as an index.
      const auto at = [&](int id) {
        for (std::size_t i = 0; i < all.size(); ++i)
          if (all[i].id == id) return int(i);
        return -1;
      };
      ASSERT_GE(at(AUDIO_MACRO_PANEL_ENABLED), 0);
      ASSERT_GT(at(AUDIO_PANEL_REQUEST), at(AUDIO_MACRO_PANEL_ENABLED));
      const Sent& request = all[std::size_t(at(AUDIO_PANEL_REQUEST))];
      EXPECT_EQ(request.channel, bank);
      EXPECT_EQ(request.value.value<Panel_info>().name, "macro fx");
      EXPECT_TRUE(modes().isEmpty());
    }
  }
}

TEST_F(PanelsTest, TheSelectMenuPicksItsPartByTheDecksSourceMode) {
  struct Row {
    int channel;
    int sourceMode;  // of deck 1
    QString text;
    QString request;
    int sentChannel;
    QStringList modes;
  };
  // From mode 0 the menu takes the fourth part and moves deck 1 to mode 3 on channel 100000; from
  // mode 3 it takes the first part and moves back to mode 0 on channel 100. The row of bars alone
  // does split into enough parts, but its first one is empty, so an empty name is sent.
  const Row rows[] = {
      {1, 0, "a|b|c|d", "d", 100000, {"1:3"}},
      {1, 3, "a|b|c|d", "a", 100, {"1:0"}},
      {1, 0, "a|b|c", "a|b|c", 100000, {"1:3"}},  // fewer than four parts
      {1, 0, "", "", 100000, {"1:3"}},
      {1, 3, "||||||||", "", 100, {"1:0"}},
      // The active and the default deck switch too.
      {kChannelActive, 0, "a|b|c|d", "d", 100000, {"1:3"}},
      {kChannelDefault, 3, "a|b|c|d", "a", 100, {"1:0"}},
      // Without a deck the text goes on as it is.
      {1000, 0, "a|b|c|d", "a|b|c|d", 1000, {"1:1"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text.toStdString() + " on " + std::to_string(r.channel));
    inEngine([&] { deck(1)->sourceMode = r.sourceMode; });
    clear();
    act(UI_panel_select_menu, r.channel, r.text);
    const std::vector<Sent> got = requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].channel, r.sentChannel);
    EXPECT_EQ(got[0].value.value<Panel_info>().name, r.request);
    EXPECT_EQ(modes(), r.modes);
  }
}

TEST_F(PanelsTest, TheEngineKeepsThePanelStateItWasGiven) {
  Panel_info views;
  views.visible_panels = {"browser", "mixer"};
  // Browser and sampler share group 1 and exclude each other; the mixer, in group -1, stays
  // visible through every switch below. The map by name is the same grouping inverted, and the two
  // must agree.
  views.panel_groups = {{1, {"browser", "sampler"}}, {-1, {"mixer"}}};
  views.panel_groups_by_name = {{"browser", {1}}, {"sampler", {1}}, {"mixer", {-1}}};
  act(UI_show_panel, 0, "mixer");
  // An empty name with a payload hands over the views' state and switches no panel itself.
  act(UI_show_panel, 0, "", QVariant::fromValue(views));
  act(UI_show_panel, 0, "sampler");
  act(UI_show_panel, 0, "browser^mixer");
  const std::vector<Sent> got = requests();
  ASSERT_EQ(got.size(), 4u);
  // Nothing known before the views' state arrives.
  EXPECT_TRUE(got[0].value.value<Panel_info>().visible_panels.isEmpty());
  // Adopted from the views, then switched by names and groups: the sampler
  // drives out the other panel of its group.
  EXPECT_EQ(got[1].value.value<Panel_info>().visible_panels, views.visible_panels);
  EXPECT_EQ(got[1].value.value<Panel_info>().panel_groups, views.panel_groups);
  EXPECT_EQ(got[2].value.value<Panel_info>().visible_panels, (QStringList{"mixer", "sampler"}));
  // The browser comes back and drives out the sampler, while the mixer stays. The lists are
  // compared in order: a panel newly shown goes to the end.
  EXPECT_EQ(got[3].value.value<Panel_info>().visible_panels, (QStringList{"mixer", "browser"}));
}

class TestPanel : public Virtual_panel {
 public:
  TestPanel(QString name, int group) : m_name(std::move(name)), m_group(group) {}
  QString name() const override { return m_name; }
  int group() const override { return m_group; }

 private:
  QString m_name;
  int m_group;
};

// The window's panel state arrives with its widgets, which may be gone by
// the time a controller asks for a panel: the engine answers from names and
// groups alone and sends no widget on.
TEST_F(PanelsTest, AControllersRequestAfterThePanelsAreGoneTouchesNoWidget) {
  Panel_info views;
  views.visible_panels = {"deck", "browser"};
  auto* deck = new TestPanel("deck", 4);
  auto* sampler = new TestPanel("sampler", 4);
  auto* browser = new TestPanel("browser", -1);
  views.panels = {{"deck", {deck}}, {"sampler", {sampler}}, {"browser", {browser}}};
  views.panel_groups = {{4, {"deck", "sampler"}}, {-1, {"browser"}}};
  views.panel_groups_by_name = {{"deck", {4}}, {"sampler", {4}}, {"browser", {-1}}};
  act(UI_show_panel, 0, "", QVariant::fromValue(views));
  // The panels had to live until their state was handed over. From here on views.panels holds
  // dangling pointers, so nothing below may read it.
  delete deck;
  delete sampler;
  delete browser;

  act(UI_show_panel, 0, "sampler");
  const std::vector<Sent> got = requests();
  ASSERT_EQ(got.size(), 2u);
  // This covers both requests, including the first, whose payload still carried the widgets.
  for (const Sent& s : got) EXPECT_TRUE(s.value.value<Panel_info>().panels.isEmpty());
  // The sampler replaces the deck panel, its partner in group 4, and the browser in group -1 is
  // untouched.
  EXPECT_EQ(got[1].value.value<Panel_info>().visible_panels, (QStringList{"browser", "sampler"}));
}

TEST_F(PanelsTest, TheViewsActionsAreRelayed) {
  struct Row {
    UIActionEnum action;
    int kind;
    double value;
    bool pressed;
    int channel;
    AUDIOEnum id;
    int sentChannel;
    QVariant expected;
  };
  // The type of the expected value counts as well as its number: 1 is an int, 1.0 a double. A
  // folder_files press gives 1.0 and its release 3.0, and midi_signal goes out on channel 0
  // although it came in on 2.
  const Row rows[] = {
      {UI_browser_up_down, CV_increment, 1, true, 0, AUDIO_BROWSER_UP_DOWN, 0, 1},
      {UI_browser_up_down, CV_decrement, 1, true, 0, AUDIO_BROWSER_UP_DOWN, 0, -1},
      {UI_browser_up_down, CV_set, 1, true, 0, AUDIO_BROWSER_UP_DOWN, 0, -1},
      {UI_browser_folder_files, CV_set, 1, true, 0, AUDIO_BROWSER_FOLDER_FILES, 0, 1.0},
      {UI_browser_folder_files, CV_set, 1, false, 0, AUDIO_BROWSER_FOLDER_FILES, 0, 3.0},
      {UI_browser_load_deck, CV_auto, 0, true, 2, AUDIO_BROWSER_LOAD_DECK, 2, 2},
      {UI_browser_load_deck_or_expand, CV_set, 5, true, 1, AUDIO_BROWSER_LOAD_OR_EXPAND, 1, 5.0},
      {UI_browser_toggle_folder_or_files, CV_set, 2, true, 0, AUDIO_BROWSER_TOGGLE_FOLDER_FILES, 0,
       2.0},
      {UI_update_tracks_indexes, CV_string, 0, true, 0, AUDIO_UPDATE_TRACK_INDEXES, 0, "t"},
      {UI_scan_files_finished, CV_string, 0, true, 0, AUDIO_SCAN_FILES_FINISHED, 0, "t"},
      {UI_tags_to_read_number, CV_string, 0, true, 0, AUDIO_TAGS_TO_READ, 0, "t"},
      {UI_extend_browser, CV_auto, 0, true, 1, AUDIO_EXTEND_BROWSER, 1, 0},
      {UI_shift_cue_panel, CV_decrement, 1, true, 1, AUDIO_SHIFT_CUE_PANEL, 1, -1},
      {UI_shift_cue_panel, CV_increment, 1, true, 1, AUDIO_SHIFT_CUE_PANEL, 1, 1},
      {UI_midi_signal, CV_auto, 0, true, 2, AUDIO_MIDI_SIGNAL, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.action);
    clear();
    control_value v;
    v.kind = r.kind;
    v.value = r.value;
    v.pressed = r.pressed;
    v.text = "t";
    act(r.action, r.channel, v);
    std::vector<Sent> got;
    // Takes everything that was sent, not just the expected id, so an extra signal fails the row
    // too.
    inEngine([&] { got = sent; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, r.id);
    EXPECT_EQ(got[0].channel, r.sentChannel);
    EXPECT_EQ(got[0].value, r.expected);
    // QVariant compares numbers across types, so an int 1 equals a double 1.0; only the meta type
    // tells them apart.
    EXPECT_EQ(got[0].value.metaType(), r.expected.metaType());
  }

  // "zoom" hands on the control value itself; "midi_status" is an error.
  clear();
  control_value zoom;
  zoom.kind = CV_increment;
  zoom.value = 3;
  act(UI_zoom, 1, zoom);
  control_value status;
  status.text = "Controller lost";
  act(UI_midi_status, 2, status);
  std::vector<Sent> got;
  inEngine([&] { got = sent; });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, AUDIO_ZOOM);
  EXPECT_EQ(got[0].value.value<control_value>().value, 3.0);
  // The status text leaves by another signal than the zoom, inside a UIDJError, and on channel 0
  // although the action named channel 2.
  EXPECT_EQ(got[1].signal, 3);
  EXPECT_EQ(got[1].id, DJERROR_CONTROLLER);
  EXPECT_EQ(got[1].channel, 0);
  EXPECT_EQ(got[1].value.value<UIDJError>(), (UIDJError{1, "Controller lost", 20, 0}));
}

}  // namespace
}  // namespace dj::audio
