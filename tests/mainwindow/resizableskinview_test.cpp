// The main window of the built-in skin, offscreen, wired to a fake engine
// as the main controller wires the real one: its panel registry and the
// panel switches the skin's buttons ask for, the extended browser, the
// resize announcements, the show's refresh request, the status bar and the
// construction steps that leave a mark.
#include "mainwindow/resizableskinview.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <vector>

#include "app/panelswitching.h"
#include "app/settingsmanager.h"
#include "app/virtualpanel.h"
#include "audio/records/enginerecords.h"
#include "skin/controls/catalogue/textzones.h"
#include "skin/controls/catalogue/visuals.h"
#include "skin/controls/rhythmview.h"
#include "tests/support/skintest.h"
#include "ui_resizable_skin.h"

namespace dj::view {
namespace {

// The window with its registry open to the tests.
class OpenWindow : public resizable_skin_view {
 public:
  using resizable_skin_view::panel_groups;
  using resizable_skin_view::panels;
  using resizable_skin_view::visible_panels;
};

// What the engine does with the window's actions: show_panel and the
// macro-effect panel actions answer 97 from the names and groups it was
// given, extend_browser answers 101; everything is recorded.
class FakeEngine : public QObject {
  Q_OBJECT
 public:
  // Action and channel in order of arrival; the values are not kept.
  std::vector<std::pair<UIActionEnum, int>> received;

  // Counts the action on all channels since the last clear.
  int count(UIActionEnum action) const {
    return int(std::count_if(received.begin(), received.end(),
                             [action](const auto& r) { return r.first == action; }));
  }

 public slots:
  // Window and engine live in one thread, so the signal calls this slot directly and the answer is
  // emitted before the window's own emit returns. That is why the tests can check the panels right
  // after a click.
  void received_ui_action(dj::UIActionEnum action, int channel, dj::control_value value) {
    received.push_back({action, channel});
    switch (action) {
      case UI_show_panel:
      case UI_toggle_macro_fx_panel: {
        // A payload of another type yields a default Panel_info, whose empty list then falls to
        // the check below.
        Panel_info info = value.payload.value<Panel_info>();
        // An empty list means that the sender gave no registry: the lists from the last full
        // request stay in use.
        if (!info.visible_panels.isEmpty()) {
          m_visible = info.visible_panels;
          m_groupsByName = info.panel_groups_by_name;
          m_groups = info.panel_groups;
        }
        info.name = value.text;
        // The answer leaves with no panel objects, just the requested name and the new list of
        // visible names.
        info.panels.clear();
        // The result is not stored in m_visible. The next request that brings its own list
        // replaces the starting point; one without a list starts from the last list received.
        info.visible_panels = switch_panels(m_visible, value.text, m_groupsByName, m_groups);
        emit send_audio_property_changed(AUDIO_PANEL_REQUEST, channel, QVariant::fromValue(info));
        break;
      }
      case UI_extend_browser:
        // The value 0 carries no state: the engine does not say whether the browser is to be
        // extended or not, so the window must keep track itself.
        emit send_audio_property_changed(AUDIO_EXTEND_BROWSER, channel, 0);
        break;
      default:
        break;
    }
  }

 signals:
  void send_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);

 private:
  // The last registry received; empty until a request brings a list that is not empty.
  QStringList m_visible;
  PanelGroupsByName m_groupsByName;
  PanelNamesByGroup m_groups;
};

// The names repeat because several frames register a panel under the same one: five slider panels
// and two macro-effect panels per deck, plus four single names, make 18 entries. Comparing lists
// checks order and repeats as well, which a set would lose.
const QStringList kVisibleAtStart = [] {
  QStringList list;
  for (const char* name :
       {"panel_sliders_empty_A", "panel_sliders_empty_A", "panel_sliders_empty_A",
        "panel_sliders_empty_A", "panel_sliders_empty_A", "panel_macro_fx1_A", "panel_macro_fx1_A",
        "panel_sliders_empty_B", "panel_sliders_empty_B", "panel_sliders_empty_B",
        "panel_sliders_empty_B", "panel_sliders_empty_B", "panel_macro_fx1_B", "panel_macro_fx1_B",
        "A_deck", "B_deck", "track_info_A", "track_info_B"})
    list << QString::fromLatin1(name);
  return list;
}();

// Builds a fresh window for each test and joins it to the fake engine in both directions. Tests
// act on the window through act() or real clicks, or speak for the engine through property(), then
// read the widgets of the form.
class SkinWindow : public ::testing::Test {
 protected:
  void SetUp() override { build(); }

  void build() {
    // The old window must be gone before the new one is constructed: assigning directly would
    // build the new one while the old one still lived, and the old one's destructor would run
    // last.
    window.reset();
    window = std::make_unique<OpenWindow>();
    engine.received.clear();
    // Both directions are joined before the panels are shown, so that requests made from there on
    // find the engine listening.
    QObject::connect(window.get(), &GUIView::send_ui_action, &engine,
                     &FakeEngine::received_ui_action);
    QObject::connect(&engine, &FakeEngine::send_audio_property_changed, window.get(),
                     &GUIView::received_audio_property_changed);
    window->show_visible_panels();
    // Drops what the start-up itself sent, so the counts in the tests begin at zero.
    engine.received.clear();
  }

  // Brings the window to a size and finishes the layout, so that geometry can be read at once. A
  // size below the minimum is raised to it; one above the maximum would never be reached, so
  // callers must not pass it.
  void settle(QSize size) {
    window->resize(size);
    if (!window->isVisible()) window->show();
    QTRY_COMPARE(window->size(), size.expandedTo(window->minimumSize()));
    window->layout()->activate();
    // Showing or hiding a child posts layout requests to its parents. They are delivered here for
    // all objects, since activating the window's top layout alone may leave nested ones pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }

  Ui::resizable_skin& f() const { return *window->form(); }
  // The search starts at a host because the same object names occur in several frames; from the
  // window it could find another deck's widget. A missing name is reported as a failure and still
  // returns null.
  template <class T = QWidget>
  T* in(QWidget* host, const char* name) const {
    T* found = host->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << host->objectName().toStdString() << " " << name;
    return found;
  }
  // Shown as far as the window is concerned (the window itself may be
  // hidden).
  bool shown(QWidget* w) const { return w->isVisibleTo(window.get()); }
  void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2)); }
  // Enters where an action from a control would, so the window decides whether to handle it or
  // pass it to the engine.
  void act(UIActionEnum action, const QString& text, int channel = 0) {
    control_value value;
    value.text = text;
    window->receive_action(action, channel, value);
  }
  // Speaks as the engine without a request before it, over the same connection as a real answer.
  void property(AUDIOEnum id, int channel, const QVariant& value) {
    emit engine.send_audio_property_changed(id, channel, value);
  }

  // The slider, assign and macro-effect frames of a deck.
  QList<QWidget*> sliderFrames(int deck) const {
    if (deck == 1)
      return {f().double_slider1_frame, f().double_slider2_frame, f().double_slider3_frame,
              f().double_slider4_frame};
    return {f().double_slider1_frame2, f().double_slider2_frame2, f().double_slider3_frame2,
            f().double_slider4_frame2};
  }
  // Kept apart from the slider frames because its two panels have other names.
  QWidget* assignFrame(int deck) const {
    return deck == 1 ? f().assign_frame_A : f().assign_frame_B;
  }
  // Whether a deck's strip shows its sliders (true), its blank frames
  // (false), and that all five frames agree.
  ::testing::AssertionResult slidersShown(int deck, bool expected) const {
    // Both panels of a frame are checked, as a switch could show one without hiding the other. The
    // first frame that disagrees ends the check and is named in the failure.
    for (QWidget* frame : sliderFrames(deck)) {
      if (shown(in(frame, "panel1_slider")) != expected ||
          shown(in(frame, "panel1_empty")) == expected)
        return ::testing::AssertionFailure() << frame->objectName().toStdString();
    }
    QWidget* a = assignFrame(deck);
    // The numbers say nothing about the order: in this frame panel2 goes with the sliders and
    // panel1 with the blank state.
    if (shown(in(a, "panel2_assign")) != expected || shown(in(a, "panel1_assign")) == expected)
      return ::testing::AssertionFailure() << a->objectName().toStdString();
    return ::testing::AssertionSuccess();
  }

  // Members are destroyed in reverse order, so the window goes first, while both engines still
  // exist for whatever its destructor sends or uses.
  test::TestEngine realEngine;  // the views' engine; the window talks to the fake
  FakeEngine engine;
  std::unique_ptr<OpenWindow> window;
};

TEST_F(SkinWindow, TheRegistryAfterConstruction) {
  EXPECT_EQ(window->visible_panels, kVisibleAtStart);
  const QString e = QStringLiteral("panel_sliders_empty_A"), s = QStringLiteral("panel_sliders_A");
  // The first eight entries belong to the four slider frames, the last empty and slider pair to
  // the assign frame: five of each name, one per frame.
  EXPECT_EQ(window->panel_groups.value(5), (QStringList{e, e, e, e, s, s, s, s, e, s}));
  // The order differs between the decks: the second pair is fx2, fx1 here and fx1, fx2 for deck 2.
  // Both lists are therefore spelled out instead of derived from one another.
  EXPECT_EQ(window->panel_groups.value(6), (QStringList{"panel_macro_fx1_A", "panel_macro_fx2_A",
                                                        "panel_macro_fx2_A", "panel_macro_fx1_A"}));
  EXPECT_EQ(window->panel_groups.value(8), (QStringList{"panel_macro_fx1_B", "panel_macro_fx2_B",
                                                        "panel_macro_fx1_B", "panel_macro_fx2_B"}));
  EXPECT_EQ(window->panel_groups.value(1),
            (QStringList{"A_deck", "A_arranger", "A_sampler", "A_input"}));
  EXPECT_EQ(window->panel_groups.value(4), (QStringList{"track_info_B", "edit_bpm_B"}));
  EXPECT_EQ(window->panel_groups.keys().size(), 8);
  // Every registered object under its own name, the slider names five
  // times, the macro-effect names twice.
  int objects = 0;
  // The map is keyed by name with a list of objects per name, so counting names would miss the
  // repeated panels.
  for (auto it = window->panels.cbegin(); it != window->panels.cend(); ++it)
    for (Virtual_panel* panel : it.value()) {
      EXPECT_EQ(panel->name(), it.key());
      ++objects;
    }
  // Per deck: ten slider panels (five empty, five with sliders), four macro-effect panels, four
  // deck panels and two for song info and tempo editing, 20 in all and 40 for both.
  EXPECT_EQ(objects, 2 * (10 + 4 + 4 + 2));
  EXPECT_EQ(window->panels.value("panel_sliders_B").size(), 5);
  EXPECT_EQ(window->panels.value("panel_macro_fx2_A").size(), 2);
}

TEST_F(SkinWindow, HidingTheEmptySliderPanelsOfDeck1) {
  // Must exist before the action, as a spy records nothing that was sent earlier.
  QSignalSpy hides(window.get(), &GUIView::send_private_ui_action);
  act(UI_hide_panel, "panel_sliders_empty_A");
  const QList<Virtual_panel*> named = window->panels.value("panel_sliders_empty_A");
  ASSERT_EQ(named.size(), 5);
  for (Virtual_panel* panel : named) EXPECT_TRUE(panel->isHidden());
  // One announcement per hidden object, not one for the shared name.
  EXPECT_EQ(hides.size(), 5);
  EXPECT_FALSE(window->visible_panels.contains("panel_sliders_empty_A"));
  // Every repeat of the name leaves the list: 18 entries become 13.
  EXPECT_EQ(window->visible_panels.size(), kVisibleAtStart.size() - 5);
  // Hiding is done in the window alone, unlike showing, which goes through the engine.
  EXPECT_TRUE(engine.received.empty());
}

TEST_F(SkinWindow, TheAssignButtonSwitchesItsDecksFiveFrames) {
  // The window must be shown and laid out before the mouse clicks, which need buttons with a real
  // size and position.
  settle(QSize(1280, 800));
  ASSERT_TRUE(slidersShown(1, false));
  ASSERT_TRUE(slidersShown(2, false));
  click(in(f().assign_frame_A, "pushButton_18"));
  // A single request is enough for five frames, because their panels share one name.
  EXPECT_EQ(engine.count(UI_show_panel), 1);
  EXPECT_TRUE(slidersShown(1, true));
  EXPECT_TRUE(slidersShown(2, false));
  // The slider panel's own button switches back.
  click(in(f().assign_frame_A, "pushButton_19"));
  EXPECT_TRUE(slidersShown(1, false));
  EXPECT_TRUE(slidersShown(2, false));
  // And deck 2's switches deck 2 only.
  click(in(f().assign_frame_B, "pushButton_18"));
  // Deck 1 was switched back before, so a click that reached both decks would show here.
  EXPECT_TRUE(slidersShown(1, false));
  EXPECT_TRUE(slidersShown(2, true));
}

TEST_F(SkinWindow, TheMacroEffectButtonSwapsTheDisabledImageAndTheLiveKnob) {
  settle(QSize(1280, 800));
  struct Deck {
    QWidget* knob;
    QWidget* button;
    // The two button forms are mirrored: panel2 is the disabled state for deck 1, panel1 for deck
    // 2. The names are kept per deck for that reason.
    const char* disabledPanel;  // the button form's disabled panel
    const char* enabledPanel;
  } decks[] = {
      {f().macro_fx_knob_frame, f().macro_fx_frame_deck1, "panel2_macrofx", "panel1_macrofx"},
      {f().macro_fx_knob_frame2, f().macro_fx_frame_deck2, "panel1_macrofx", "panel2_macrofx"},
  };
  for (int d = 0; d < 2; ++d) {
    SCOPED_TRACE(d + 1);
    const Deck& deck = decks[d];
    const Deck& other = decks[1 - d];
    // Reports the state by the live knob and checks on the way that the other three widgets agree
    // with it.
    auto enabled = [this](const Deck& k) {
      const bool on = shown(in(k.knob, "macro_fx_knob"));
      EXPECT_EQ(shown(in(k.knob, "macro_fx_disabled_image")), !on);
      EXPECT_EQ(shown(in(k.button, k.enabledPanel)), on);
      EXPECT_EQ(shown(in(k.button, k.disabledPanel)), !on);
      return on;
    };
    // Also confirms, in the second round, that deck 2 was left alone while deck 1 was switched.
    ASSERT_FALSE(enabled(deck));
    QWidget* disabledPanel = in(deck.button, deck.disabledPanel);
    // Each panel brings its own button, so the one to click changes with the state; the disabled
    // panel's turns the effect on.
    click(disabledPanel->findChild<QAbstractButton*>());
    EXPECT_TRUE(enabled(deck));
    EXPECT_FALSE(enabled(other));
    click(in(deck.button, deck.enabledPanel)->findChild<QAbstractButton*>());
    EXPECT_FALSE(enabled(deck));
  }
  // Two decks with two clicks each: switching off asks the engine just as switching on does.
  EXPECT_EQ(engine.count(UI_toggle_macro_fx_panel), 4);
}

TEST_F(SkinWindow, TheSmallBpmButtonSwapsSongInfoAndBeatGridEditing) {
  settle(QSize(1280, 800));
  for (int deck : {1, 2}) {
    SCOPED_TRACE(deck);
    QWidget* strip = deck == 1 ? f().deck1_song_info : f().deck2_song_info;
    QWidget* other = deck == 1 ? f().deck2_song_info : f().deck1_song_info;
    // Each state has its own button: this one lies in the song info and opens the editing,
    // pushButton_10 leads back.
    click(in(strip, "pushButton_9"));
    EXPECT_FALSE(shown(in(strip, "song_info")));
    EXPECT_TRUE(shown(in(strip, "beatgrid_edit")));
    EXPECT_TRUE(shown(in(other, "song_info")));
    click(in(strip, "pushButton_10"));
    EXPECT_TRUE(shown(in(strip, "song_info")));
    EXPECT_FALSE(shown(in(strip, "beatgrid_edit")));
  }
}

TEST_F(SkinWindow, ShowingADeckPanelShowsThatPanelOfDeck1Only) {
  const char* names[] = {"deck", "sampler", "arranger", "input"};
  // Collects all visible panels instead of testing the expected one, so that a panel left open
  // beside it makes the lists differ.
  auto visibleOf = [&](QWidget* host) {
    QStringList on;
    for (const char* name : names)
      if (shown(in(host, name))) on << QString::fromLatin1(name);
    return on;
  };
  // The deck panel comes last because it is visible at the start; asking for it first would pass
  // without a switch.
  for (const char* panel : {"sampler", "arranger", "input", "deck"}) {
    SCOPED_TRACE(panel);
    act(UI_show_panel, QStringLiteral("A_") + QString::fromLatin1(panel));
    EXPECT_EQ(visibleOf(f().Deck1_subwidget), QStringList{QString::fromLatin1(panel)});
    EXPECT_EQ(visibleOf(f().Deck2_subwidget), QStringList{"deck"});
  }
}

TEST_F(SkinWindow, AStoredPanelListChangesNothing) {
  window.reset();  // which stores its own list
  // Every name here differs from the start state, so a list that was read back would show in at
  // least one of the checks below.
  settings_manager::instance()->setValue(Settings_Skin, "visible-panels",
                                         "A_sampler;panel_sliders_A;panel_macro_fx2_B;edit_bpm_A;");
  build();
  EXPECT_EQ(window->visible_panels, kVisibleAtStart);
  EXPECT_TRUE(shown(in(f().Deck1_subwidget, "deck")));
  EXPECT_FALSE(shown(in(f().Deck1_subwidget, "sampler")));
  EXPECT_TRUE(slidersShown(1, false));
  EXPECT_TRUE(shown(in(f().deck1_song_info, "song_info")));
  // Nor does a switch through the engine bring it back.
  act(UI_show_panel, "B_input");
  EXPECT_TRUE(shown(in(f().Deck2_subwidget, "input")));
  EXPECT_TRUE(shown(in(f().Deck1_subwidget, "deck")));
  EXPECT_TRUE(slidersShown(1, false));
}

// The deck row's state that the extended browser changes.
struct Layout {
  // Three flags for what is shown and three heights in pixels, compared as a whole before and
  // after a switch.
  bool decksShown, crossfaderShown, equalizerShown;
  int deckRowMaxHeight, centreMaxHeight, deckRowHeight;
  // Lets the tests compare two layouts in one expectation; a field added later is included by
  // itself.
  bool operator==(const Layout&) const = default;
};
// Makes a failed comparison print the values; the flags come out as three digits, such as 000 for
// the extended state.
std::ostream& operator<<(std::ostream& os, const Layout& l) {
  return os << l.decksShown << l.crossfaderShown << l.equalizerShown << " " << l.deckRowMaxHeight
            << " " << l.centreMaxHeight << " " << l.deckRowHeight;
}

TEST_F(SkinWindow, TheExtendedBrowserSwitchesOnEveryAnswerAndReachesNoView) {
  settle(QSize(1280, 800));
  // Settles at the present size first, since a switch changes limits and visibility and the
  // heights follow with the next layout pass.
  auto now = [this] {
    settle(window->size());
    return Layout{shown(f().Deck1_subwidget) && shown(f().Deck2_subwidget),
                  shown(f().crossfader_frame),
                  shown(f().equalizer_widget),
                  f().all_deck_widget->maximumHeight(),
                  f().central_widget->maximumHeight(),
                  f().all_deck_widget->height()};
  };
  // Records what the window passes on to its views, to tell a property it keeps for itself from
  // one it relays.
  QList<int> relayed;
  QObject::connect(window.get(), &GUIView::send_audio_property_changed, window.get(),
                   [&](AUDIOEnum p, int, QVariant) { relayed << p; });
  const Layout normal = now();
  ASSERT_TRUE(normal.decksShown);
  // Read before the first switch, as the way back will turn this height into the limit of both the
  // row and the column.
  const int centre = f().central_widget->height();

  // The action goes to the engine; its answer switches.
  act(UI_extend_browser, QString(), 1);
  // The fake engine answers within act(), so the browser is already extended on the next line.
  ASSERT_EQ(engine.count(UI_extend_browser), 1);
  EXPECT_TRUE(window->extendedBrowser());
  property(AUDIO_EXTEND_BROWSER, 0, 0);
  EXPECT_FALSE(window->extendedBrowser());

  // Any channel, any value.
  property(AUDIO_EXTEND_BROWSER, 7, QStringLiteral("x"));
  // The value here is text and the channel fits no deck, yet the state flips: the arrival alone
  // counts.
  ASSERT_TRUE(window->extendedBrowser());
  const Layout extended = now();
  // With decks, crossfader and equalizer hidden, both limits and the row itself are 210 pixels
  // high.
  EXPECT_EQ(extended, (Layout{false, false, false, 210, 210, 210}));
  // The library panel takes the room below the 210-pixel row.
  EXPECT_GT(f().main_skin_browser->geometry().top(), f().all_deck_widget->geometry().bottom());

  // Back: the row and the centre column are held to the centre's height at
  // the switch, not to the form's limits.
  property(AUDIO_EXTEND_BROWSER, -1, QVariant());
  EXPECT_FALSE(window->extendedBrowser());
  const Layout back = now();
  EXPECT_TRUE(back.decksShown && back.crossfaderShown && back.equalizerShown);
  EXPECT_EQ(back.deckRowMaxHeight, centre);
  EXPECT_EQ(back.centreMaxHeight, centre);
  // A limit is not a fixed height: the row may be lower than the column, but not higher.
  EXPECT_LE(back.deckRowHeight, centre);

  // A thousand in a row end in the normal layout, which two more leave as
  // it is.
  for (int i = 0; i < 1000; ++i) property(AUDIO_EXTEND_BROWSER, i % 5, i);
  EXPECT_FALSE(window->extendedBrowser());
  const Layout after = now();
  EXPECT_TRUE(after.decksShown && after.crossfaderShown && after.equalizerShown);
  property(AUDIO_EXTEND_BROWSER, 0, 0);
  property(AUDIO_EXTEND_BROWSER, 0, 0);
  // Equality covers the limits as well, so a limit that drifted with each round trip would be
  // caught.
  EXPECT_EQ(now(), after);
  EXPECT_FALSE(relayed.contains(AUDIO_EXTEND_BROWSER));
  // Other properties still reach the views.
  property(AUDIO_PLAYING, 1, 0);
  // Without this the missing entry above could also mean that nothing is relayed at all.
  EXPECT_TRUE(relayed.contains(AUDIO_PLAYING));
}

TEST_F(SkinWindow, ASmallWindowKeepsItsCentreHeightAfterTheExtendedBrowser) {
  // The form lets the centre column be 472 high, which it is here already
  // at the window's smallest size: a shorter column is made for the case.
  settle(QSize(1024, 600));
  // The limit takes effect with the next layout pass, hence the second settle before the height is
  // read.
  f().central_widget->setMaximumHeight(400);
  settle(QSize(1024, 600));
  const int short_ = f().central_widget->height();
  ASSERT_EQ(short_, 400);
  // Extends the browser; the second answer below goes back and must bring the 400 pixels again,
  // not the height the column had meanwhile.
  property(AUDIO_EXTEND_BROWSER, 0, 0);
  settle(QSize(1024, 600));
  property(AUDIO_EXTEND_BROWSER, 0, 0);
  // The large size is the telling one: there is room for more, but the column stays at 400 because
  // the limit remains.
  for (QSize size : {QSize(1024, 600), QSize(1920, 1080)}) {
    settle(size);
    EXPECT_EQ(f().central_widget->maximumHeight(), short_);
    EXPECT_EQ(f().all_deck_widget->maximumHeight(), short_);
    EXPECT_EQ(f().all_deck_widget->maximumWidth(), 62000);
    EXPECT_EQ(f().central_widget->height(), short_);
    EXPECT_LE(f().all_deck_widget->height(), short_);
  }
}

TEST_F(SkinWindow, EveryResizeIsAnnounced) {
  // The first one comes with the first show.
  QSignalSpy sizes(window.get(), &resizable_skin_view::send_resize_event);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // The first show may bring more than one resize, so just a lower bound holds here; after the
  // clear a single change must give exactly one.
  ASSERT_GE(sizes.size(), 1);
  EXPECT_EQ(sizes.first(), (QList<QVariant>{window->width(), window->height()}));
  sizes.clear();
  settle(QSize(1300, 700));
  ASSERT_EQ(sizes.size(), 1);
  EXPECT_EQ(sizes.first(), (QList<QVariant>{1300, 700}));
}

TEST_F(SkinWindow, ExtremeSizesKeepTheLimitsAndNoNegativeLayout) {
  settle(QSize(1280, 800));
  // Read from the window, because the largest size is checked against its own maximum rather than
  // a number.
  const QSize min = window->minimumSize(), max = window->maximumSize();
  EXPECT_EQ(min, QSize(1024, 600));
  // The last size is an ordinary one, to see that the window comes back from both extremes.
  for (QSize size : {QSize(1, 1), QSize(30000, 30000), QSize(1280, 800)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    // Given the size the window really took, not the one asked for: settle() raises to the minimum
    // but does not cut to the maximum, so it could wait in vain for 30000.
    settle(window->size());
    // A request for 1 by 1 must end at 1024 by 600.
    EXPECT_EQ(window->size(), size.expandedTo(min).boundedTo(max));
    for (const QWidget* w : window->findChildren<QWidget*>())
      EXPECT_TRUE(w->width() >= 0 && w->height() >= 0) << w->objectName().toStdString();
    for (const QLayout* l : window->findChildren<QLayout*>())
      EXPECT_TRUE(l->geometry().width() >= 0 && l->geometry().height() >= 0)
          << l->objectName().toStdString();
  }
}

TEST_F(SkinWindow, TheProgramsShowAsksForTheEnginesValuesOnce) {
  window->show();
  // The request is sent during show(), so no event processing is needed before the count.
  EXPECT_EQ(engine.count(UI_refresh_ui), 1);
  for (const auto& [action, channel] : engine.received)
    if (action == UI_refresh_ui) {
      EXPECT_EQ(channel, 0);
    }
  // The show that comes with a restore from minimised is the system's: it
  // asks nothing.
  struct SpontaneousShows : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      count += event->type() == QEvent::Show && event->spontaneous();
      // False lets the event go on to the window, whose own handling is under test.
      return false;
    }
  } shows;
  window->installEventFilter(&shows);
  window->showMinimized();
  window->showNormal();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isVisible() && !window->isMinimized());
  // Proves that the restore did send such a show; otherwise the unchanged count below would say
  // nothing.
  EXPECT_GE(shows.count, 1);
  EXPECT_EQ(engine.count(UI_refresh_ui), 1);
}

TEST_F(SkinWindow, TheStatusBarHoldsTheProgressWithTheAlertAndTheTotals) {
  settle(QSize(1280, 800));
  QStatusBar* bar = f().statusBar;
  auto* total = bar->findChild<textzone_total_info*>();
  auto* progress = bar->findChild<progress_visual*>();
  ASSERT_TRUE(total && progress);
  // Searched within the progress bar, so finding it also proves that it is a child there and moves
  // with it.
  auto* alert = progress->findChild<textzone_alert*>();
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(total->isVisible() && progress->isVisible() && alert->isVisible());
  // The totals at the right, the progress from the left edge up to them.
  EXPECT_LT(progress->geometry().right(), total->geometry().left());
  // The total's right edge must lie in the last quarter of the bar.
  EXPECT_GT(total->geometry().right(), bar->width() * 3 / 4);
  EXPECT_LT(progress->x(), 10);
  // The 60 pixels leave room for margins and spacing, so the check does not depend on a style's
  // exact numbers.
  EXPECT_GT(progress->width(), bar->width() - total->width() - 60);
  // The alert lies over the whole progress bar.
  EXPECT_EQ(alert->geometry(), progress->rect());
  // This is the toolkit's value for no limit at all.
  EXPECT_EQ(total->maximumWidth(), QWIDGETSIZE_MAX);
  EXPECT_EQ(progress->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(alert->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

TEST_F(SkinWindow, WhatTheConstructionLeaves) {
  EXPECT_EQ(window->objectName(), QStringLiteral("resizable_skin"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvato 40"));
  // The toolkit keeps a colour per state, so a window that loses focus or is disabled must be
  // checked separately.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    EXPECT_EQ(window->palette().color(group, QPalette::Window), QColor(0, 0, 0));
  // The window has not been shown yet, so isVisible() would be false for both boxes. isHidden()
  // tells the box that was hidden on purpose from the one that merely waits for its window.
  EXPECT_TRUE(f().mac_tool_box->isHidden());
  EXPECT_FALSE(f().windows_tool_box->isHidden());
  EXPECT_TRUE(f().deck1_rhythm_color_vertical->isHidden());
  EXPECT_TRUE(f().deck2_rhythm_color_vertical->isHidden());
  EXPECT_EQ(f().horizontalLayout_15->spacing(), 7);
  // The margins are mirrored: 7 pixels at the left in this row, at the right in the other.
  EXPECT_EQ(f().horizontalLayout_15->contentsMargins(), QMargins(7, 0, 0, 0));
  EXPECT_EQ(f().horizontalLayout_19->spacing(), 7);
  EXPECT_EQ(f().horizontalLayout_19->contentsMargins(), QMargins(0, 0, 7, 0));
  // Each waveform feeds its own deck's two arrow rows, and nothing else.
  using Arrows = std::array<rhythm::cbg*, 2>;
  EXPECT_EQ(f().rhythm_deck1->beat_arrows[0], (Arrows{f().cbg_deck1_A, f().cbg_deck1_B}));
  // The first index is the deck counted from 0, so a waveform's entry for the other deck must stay
  // null.
  EXPECT_EQ(f().rhythm_deck1->beat_arrows[1], (Arrows{nullptr, nullptr}));
  EXPECT_EQ(f().rhythm_deck2->beat_arrows[1], (Arrows{f().cbg_deck2_A, f().cbg_deck2_B}));
  EXPECT_EQ(f().rhythm_deck2->beat_arrows[0], (Arrows{nullptr, nullptr}));
  // The window covers the available part of its screen, within its limits.
  const QRect available = window->screen()->availableGeometry();
  EXPECT_EQ(window->geometry().topLeft(), available.topLeft());
  // The minimum wins over a small screen: with 800 by 800 pixels available the window would be
  // 1024 by 800.
  EXPECT_EQ(window->size(), available.size().expandedTo(window->minimumSize()));
}

}  // namespace
}  // namespace dj::view

#include "resizableskinview_test.moc"
