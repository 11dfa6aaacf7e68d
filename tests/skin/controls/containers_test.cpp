/*
 * Tests the container widgets that hide themselves or scroll their contents: panels that follow an
 * engine property or the window width, and the cue and loop strips that show just the buttons that
 * fit. Most tests parent the widgets to a test hub, show it, feed it properties by channel, and
 * then read visibility, indices and x positions back. Tables of steps run against one widget, so a
 * step starts from the state the previous one left. The last test ties the concrete classes to
 * their catalogue rows.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <cmath>
#include <limits>
#include <memory>

#include "mainwindow/resizableskinview.h"
#include "skin/controls/autohidepanel.h"
#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/catalogue/containers.h"
#include "skin/controls/loopitemhighlight.h"
#include "skin/controls/resizableelementpanel.h"
#include "skin/controls/resizablelooppanel.h"
#include "skin/controls/showhidepanel.h"
#include "tests/support/skintest.h"

using namespace dj;
using namespace dj::view;

namespace {

template <class Panel>
Panel* filledStrip(QWidget* parent, int channel, int items, QSize itemSize, int width) {
  auto* strip = new Panel(parent, channel);
  // The strip is two pixels taller than its items, which leaves one pixel above and below them: a
  // 24-pixel cue button ends up at y = 1, and a 25-pixel loop button fits in a 27-pixel frame.
  strip->setGeometry(0, 0, width, itemSize.height() + 2);
  for (int i = 0; i < items; ++i) {
    auto* button = new QPushButton(QString::number(i), strip);
    button->setCheckable(true);
    button->setFixedSize(itemSize);
    button->move(i * itemSize.width(), 0);  // where the form's layout put it
  }
  return strip;
}

// isVisible() is also false when an ancestor is hidden, so this gives a meaningful answer only
// once the hub and the panels between are shown.
QList<int> visibleItems(const QList<QWidget*>& items) {
  QList<int> shown;
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->isVisible()) shown << i;
  return shown;
}

QList<int> shownFrames(const resizable_loop_panel& strip) {
  QList<int> shown;
  for (int i = 0; i < strip.frames().size(); ++i) {
    // isHidden() looks at the frame's own flag and not at its ancestors, so the strip's
    // bookkeeping can be compared with the widget even while a parent is hidden.
    EXPECT_EQ(strip.is_shown(i), !strip.frames()[i]->isHidden()) << "frame " << i;
    if (strip.is_shown(i)) shown << i;
  }
  return shown;
}

QList<int> checkedFrames(const resizable_loop_panel& strip) {
  QList<int> checked;
  for (int i = 0; i < strip.frames().size(); ++i)
    if (strip.frames()[i]->checked()) checked << i;
  return checked;
}

QList<int> frameXs(const resizable_loop_panel& strip) {
  QList<int> xs;
  for (const loop_item_highlight* frame : strip.frames()) xs << frame->x();
  return xs;
}

// A width below zero only reaches a strip as an event.
void resizeTo(QWidget* strip, int width) {
  if (width >= 0) return strip->resize(width, strip->height());
  // QWidget::resize() would clamp a negative width to the minimum size. sendEvent() delivers
  // before it returns, so the event may live on the stack; the widget's own geometry stays as it
  // was.
  QResizeEvent event(QSize(width, strip->height()), strip->size());
  QCoreApplication::sendEvent(strip, &event);
}

// GoogleTest builds a new fixture for each test, so no fed value carries over. Widgets created
// with new under the hub are deleted by it as their Qt parent.
class Containers : public ::testing::Test {
 protected:
  test::TestHub hub;
};

TEST_F(Containers, AShowHidePanelHidesWhileItsDeckPlaysTheExternalInput) {
  // Declared on the stack, the panel is destroyed before the hub in the fixture and detaches
  // itself from its parent, so it is not deleted twice.
  show_hide_panel panel(&hub, 1);
  hub.show();
  struct Step {
    int property, channel, value;
    bool shown;
  };
  // Value 3 of property 110 on the panel's own channel hides it, and 0 or 1 brings it back. The
  // third and fourth steps send a 3 on another channel and on another property while the panel is
  // visible, which must leave it so.
  const Step steps[] = {
      {110, 1, 3, false}, {110, 1, 0, true},  {110, 2, 3, true},
      {109, 1, 3, true},  {110, 1, 3, false}, {110, 1, 1, true},
  };
  for (const Step& s : steps) {
    hub.feed(AUDIOEnum(s.property), s.channel, QVariant(s.value));
    EXPECT_EQ(panel.isVisible(), s.shown) << s.property << " " << s.channel << " " << s.value;
  }
}

TEST_F(Containers, AnAutoHidePanelFollowsTheWindowWidth) {
  struct Case {
    int minimum, width, height;
    bool shown;
  };
  // The limit is inclusive: 1280 at a minimum of 1280 is shown, 1279 is not. Height plays no part,
  // as 1279 x 1000 stays hidden while 1110 x 400 is shown for a minimum of 1110.
  const Case cases[] = {
      {1280, 1280, 600, true},  {1280, 1279, 1000, false}, {1110, 1110, 400, true},
      {1110, 1109, 400, false}, {1280, 0, 0, false},       {1280, -1, 900, false},
  };
  hub.show();
  for (const Case& c : cases) {
    auto_hide_panel panel(&hub, c.minimum);
    panel.show();
    emit hub.send_resize_event(c.width, c.height);
    EXPECT_EQ(panel.isVisible(), c.shown) << c.minimum << " at " << c.width;
  }
}

// The main window tells the views its size on every resize.
TEST(ContainersUnderTheMainWindow, TheWindowSendsItsSizeOnEveryResize) {
  test::TestEngine engine;
  resizable_skin_view window;
  auto* central = new QWidget(&window);
  window.setCentralWidget(central);
  auto* sideBars = new side_bars_auto_hide_panel(central);
  // The spy has to be in place before the first resize. Qt holds back the resize event of a hidden
  // window until show(), so the first size is checked after that call.
  QSignalSpy sizes(&window, &view_hub::send_resize_event);
  // Sizes above the form's 1024 x 600 minimum, below the side bars' 1110.
  window.resize(1100, 700);
  window.show();
  ASSERT_FALSE(sizes.isEmpty());
  EXPECT_EQ(sizes.last(), (QList<QVariant>{1100, 700}));
  EXPECT_FALSE(sideBars->isVisible());
  window.resize(1040, 650);
  EXPECT_EQ(sizes.last(), (QList<QVariant>{1040, 650}));
}

TEST(StripItems, DepthFirstInCreationOrderThenByX) {
  QWidget panel;
  auto* b = new QWidget(&panel);
  b->move(50, 0);
  auto* c = new QWidget(&panel);
  auto* g = new QWidget(c);
  auto* d = new QWidget(&panel);
  d->move(20, 0);
  // Creation order, depth first, is b, c, g, d, with x values 50, 0, 0, 20. Sorting by x must be
  // stable: c and g tie at 0 and keep their order, where g's x is relative to its parent c.
  EXPECT_EQ(strip_items(&panel), (QList<QWidget*>{c, g, d, b}));
}

// Five 25-pixel buttons in 100 pixels: three fit (4 x 25 is not below 100);
// the engine's echo of "shift_cue_panel" scrolls by one.
TEST_F(Containers, TheCueStripShowsWhatFitsAndScrollsByOneButton) {
  auto* strip = filledStrip<resizable_element_panel>(&hub, 1, 5, QSize(25, 24), 100);
  hub.show();
  ASSERT_EQ(strip->items().size(), 5);
  EXPECT_EQ(visibleItems(strip->items()), (QList<int>{0, 1, 2}));
  EXPECT_EQ(strip->items()[1]->geometry(), QRect(25, 1, 25, 24));
  EXPECT_EQ(strip->shown_count(), 3);
  EXPECT_EQ(strip->first_index(), 0);

  struct Step {
    int property, channel, value;
    QList<int> shown;
    int first, x0;
  };
  // With five buttons and three shown, the first index runs from 0 to 5 - 3 = 2, and one step
  // moves the buttons by 25 pixels. Channel 2 and property 101 are ignored. A value of 0 scrolls
  // back just as -1 does.
  const Step steps[] = {
      {102, 1, 1, {1, 2, 3}, 1, -25},  {102, 1, 1, {2, 3, 4}, 2, -50},
      {102, 1, 1, {2, 3, 4}, 2, -50},  // the last button is shown already
      {102, 2, -1, {2, 3, 4}, 2, -50}, {101, 1, -1, {2, 3, 4}, 2, -50},
      {102, 1, -1, {1, 2, 3}, 1, -25}, {102, 1, 0, {0, 1, 2}, 0, 0},
      {102, 1, -1, {0, 1, 2}, 0, 0},  // the first button is shown already
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.property << " " << s.channel << " " << s.value);
    hub.feed(AUDIOEnum(s.property), s.channel, QVariant(s.value));
    EXPECT_EQ(visibleItems(strip->items()), s.shown);
    EXPECT_EQ(strip->first_index(), s.first);
    EXPECT_EQ(strip->items()[0]->x(), s.x0);
    EXPECT_EQ(strip->shown_count(), 3);
  }
}

// Echoes while the deck panel is hidden: the strip counts its own buttons,
// not the screen's, so the first index stays within the buttons and the
// strip is as it should be once shown again.
TEST_F(Containers, TheCueStripScrollsRightlyWhileAnAncestorIsHidden) {
  auto* deck = new QWidget(&hub);
  deck->setGeometry(0, 0, 100, 26);
  auto* strip = filledStrip<resizable_element_panel>(deck, 1, 5, QSize(25, 24), 100);
  hub.show();
  deck->hide();
  for (int i = 0; i < 6; ++i) hub.feed(AUDIO_SHIFT_CUE_PANEL, 1, QVariant(1));
  // Six requests stop at index 2, the same limit as for a visible strip. A count based on
  // isVisible() would find no button here and let the index run on.
  EXPECT_EQ(strip->first_index(), 2);
  EXPECT_EQ(strip->shown_count(), 3);
  deck->show();
  EXPECT_EQ(visibleItems(strip->items()), (QList<int>{2, 3, 4}));
  EXPECT_EQ(strip->items()[2]->x(), 0);
  EXPECT_EQ(strip->items()[4]->x(), 50);
}

TEST_F(Containers, AnEmptyOrTooNarrowCueStripIgnoresScrollRequests) {
  auto* empty = new resizable_element_panel(&hub, 1);
  empty->setGeometry(0, 0, 100, 26);
  // One button needs 25 pixels and the strip has 20, so not even the first fits. The shown count
  // is then 0, and scrolling must not move the index as if there were room to go on.
  auto* narrow = filledStrip<resizable_element_panel>(&hub, 1, 5, QSize(25, 24), 20);
  hub.show();
  for (int value : {1, 1, -1, 1}) hub.feed(AUDIO_SHIFT_CUE_PANEL, 1, QVariant(value));
  EXPECT_EQ(empty->first_index(), 0);
  EXPECT_EQ(narrow->first_index(), 0);
  EXPECT_EQ(narrow->shown_count(), 0);
  EXPECT_EQ(narrow->items()[0]->x(), 0);
  EXPECT_TRUE(visibleItems(narrow->items()).isEmpty());
}

// Widths of zero and below (from the start, and from a scrolled strip).
TEST_F(Containers, StripsOfNoWidthShowNothing) {
  auto* cues = filledStrip<resizable_element_panel>(&hub, 1, 5, QSize(25, 24), 100);
  auto* loops = filledStrip<resizable_loop_panel>(&hub, 1, 11, QSize(28, 25), 200);
  hub.show();
  hub.feed(AUDIO_SHIFT_CUE_PANEL, 1, QVariant(1));
  hub.feed(AUDIO_SHIFT_CUE_PANEL, 1, QVariant(1));
  // A length of 32 selects the last frame, so the loop strip is scrolled to its end before it
  // loses its width. Keeping the current length in view must not force a frame to show when there
  // is no room.
  hub.feedValue(AUDIO_PRESET_LOOP_LENGTH, 1, 32.0);
  for (int width : {0, -5}) {
    resizeTo(cues, width);
    resizeTo(loops, width);
    EXPECT_TRUE(visibleItems(cues->items()).isEmpty()) << width;
    EXPECT_EQ(cues->shown_count(), 0);
    EXPECT_TRUE(shownFrames(*loops).isEmpty()) << width;
  }
  auto* fresh = filledStrip<resizable_loop_panel>(&hub, 1, 11, QSize(28, 25), 0);
  fresh->show();
  EXPECT_TRUE(shownFrames(*fresh).isEmpty());
}

TEST_F(Containers, TheLoopStripShowsTheFramesThatFit) {
  struct Case {
    int width;
    QList<int> shown;
  };
  // A frame is 30 pixels wide, the 28-pixel button plus one pixel on either side. So 114 holds
  // three (90, while four need 120), 200 holds six (180), and 333 holds all eleven (330).
  const Case cases[] = {
      {114, {0, 1, 2}},
      {200, {0, 1, 2, 3, 4, 5}},
      {333, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  hub.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto* strip = filledStrip<resizable_loop_panel>(&hub, 1, 11, QSize(28, 25), c.width);
    // A child added to a parent that is already visible stays hidden until it is shown itself, and
    // Qt holds back its resize event until then, so the layout is checked after this call.
    strip->show();
    ASSERT_EQ(strip->frames().size(), 11);
    EXPECT_EQ(shownFrames(*strip), c.shown);
    const loop_item_highlight* frame = strip->frames()[3];
    EXPECT_EQ(frame->geometry(), QRect(90, 1, 30, 27));
    // The button has been moved into the frame and is its sole child; the one-pixel offset leaves
    // a border around it.
    EXPECT_EQ(frame->children().size(), 1);
    EXPECT_EQ(qobject_cast<QWidget*>(frame->children()[0])->geometry(), QRect(1, 1, 28, 25));
    delete strip;
  }
}

TEST_F(Containers, TheLoopStripOutlinesTheCurrentLengthAndScrollsItIntoView) {
  auto* strip = filledStrip<resizable_loop_panel>(&hub, 1, 11, QSize(28, 25), 200);
  auto* other = filledStrip<resizable_loop_panel>(&hub, 2, 11, QSize(28, 25), 200);
  // Same deck as the first strip but one button short. The lengths are tied to exactly eleven
  // frames, so this strip must outline nothing instead of marking a wrong one.
  auto* short_ = filledStrip<resizable_loop_panel>(&hub, 1, 10, QSize(28, 25), 200);
  hub.show();

  // The lengths double from 1/32 at frame 0, so 16 is frame 9. It is scrolled in at the right:
  // frame 9 covers 169 to 199 and frame 4 starts at 169 - 5 x 30 = 19. Frame 3 would start at -11,
  // so it is hidden.
  hub.feedValue(AUDIO_PRESET_LOOP_LENGTH, 1, 16.0);
  EXPECT_EQ(checkedFrames(*strip), (QList<int>{9}));
  EXPECT_EQ(shownFrames(*strip), (QList<int>{4, 5, 6, 7, 8, 9}));
  const QRect nine = strip->frames()[9]->geometry();
  EXPECT_EQ(nine.x() + nine.width(), 199);
  EXPECT_EQ(strip->frames()[4]->x(), 19);
  EXPECT_TRUE(checkedFrames(*other).isEmpty());   // another deck
  EXPECT_TRUE(checkedFrames(*short_).isEmpty());  // not eleven frames

  // Values that match no length clear every outline and scroll nothing.
  const QList<int> xs = frameXs(*strip);
  for (double value : {0.75, 0.0, std::nan(""), std::numeric_limits<double>::infinity(), 64.0}) {
    // Feeding 16 again restores the outline, so each value has one to clear. Frame 9 is already in
    // view, so this feed moves nothing and the positions can be compared with the saved ones.
    hub.feedValue(AUDIO_PRESET_LOOP_LENGTH, 1, 16.0);
    hub.feedValue(AUDIO_PRESET_LOOP_LENGTH, 1, value);
    EXPECT_TRUE(checkedFrames(*strip).isEmpty()) << value;
    EXPECT_EQ(frameXs(*strip), xs) << value;
  }

  // A released button is passed on and ignored; a pressed one left of the
  // view scrolls it in and aligns the strip to its start.
  loop_item_highlight* first = strip->frames()[0];
  QSignalSpy passed(first, &loop_item_highlight::send_value_checked);
  first->child_checked(false);
  ASSERT_EQ(passed.size(), 1);
  EXPECT_EQ(passed[0][0].toBool(), false);
  EXPECT_EQ(frameXs(*strip), xs);
  // Checking the real button sends the value through the frame to the strip. Frame 0 lands at x =
  // 1, so frame 5 ends at 181 and frame 6 would end at 211, past the width of 200.
  qobject_cast<QPushButton*>(first->children()[0])->setChecked(true);
  EXPECT_EQ(shownFrames(*strip), (QList<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(first->x(), 1);
  EXPECT_FALSE(first->checked());  // the outline follows the engine only
}

// A narrower window never hides the current length: the strip scrolls it
// back into view, at its end or its start.
TEST_F(Containers, TheLoopStripKeepsTheCurrentLengthInViewOnAResize) {
  struct Case {
    double beats;
    int checked;
    QList<int> shown;
  };
  // At 333 pixels all eleven frames fit, so nothing is scrolled before the resize. At 114 three
  // fit: frame 7, which began at x = 210, becomes the last of 5 to 7, while frame 0 is in view
  // already and stays the first.
  const Case cases[] = {
      {4.0, 7, {5, 6, 7}},
      {32.0, 10, {8, 9, 10}},
      {0.03125, 0, {0, 1, 2}},
  };
  hub.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beats);
    auto* strip = filledStrip<resizable_loop_panel>(&hub, 1, 11, QSize(28, 25), 333);
    strip->show();
    hub.feedValue(AUDIO_PRESET_LOOP_LENGTH, 1, c.beats);
    resizeTo(strip, 114);
    EXPECT_EQ(checkedFrames(*strip), (QList<int>{c.checked}));
    EXPECT_EQ(shownFrames(*strip), c.shown);
    const QRect current = strip->frames()[c.checked]->geometry();
    EXPECT_GE(current.x(), 0);
    // QRect::right() is x + width - 1, so 113 is the last pixel column inside a strip of 114.
    EXPECT_LE(current.right(), 113);
    // Deleting the strip takes it off the hub, so the next case's feed reaches one strip only.
    delete strip;
  }
}

TEST(ContainerCatalogue, TenClassesWithTheirArguments) {
  test::TestEngine engine;
  struct Row {
    const char* cls;
    const char* family;
    int argument;
  };
  const Row rows[] = {
      {"deck1_rhythm_zone_show_hide_panel", "show_hide_panel", 1},
      {"deck2_rhythm_zone_show_hide_panel", "show_hide_panel", 2},
      {"loop_funtions_auto_hide_panel", "auto_hide_panel", 1280},
      {"cup_button_auto_hide_panel", "auto_hide_panel", 1280},
      {"side_bars_auto_hide_panel", "auto_hide_panel", 1110},
      {"test_resize", "auto_hide_panel", 1280},
      {"deck1_resizable_cue_panel", "resizable_element_panel", 1},
      {"deck2_resizable_cue_panel", "resizable_element_panel", 2},
      {"deck1_resizable_loop_panel", "resizable_loop_panel", 1},
      {"deck2_resizable_loop_panel", "resizable_loop_panel", 2},
  };
  int registered = 0;
  for (const char* family :
       {"show_hide_panel", "auto_hide_panel", "resizable_element_panel", "resizable_loop_panel"}) {
    registered += view::catalogue_family(family).size();
    expectFamilyMatches(family);
  }
  // The families hold 2 + 4 + 2 + 2 classes. The sum fails when a class is registered without a
  // row in the table above, which the loop below would not notice.
  EXPECT_EQ(registered, 10);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cls);
    const view::catalogue_entry* entry = view::find_catalogue_entry(row.cls);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->family, row.family);
    EXPECT_EQ(QByteArray(entry->definition).toInt(), row.argument);
    std::unique_ptr<QWidget> widget(entry->create(nullptr));
    // -1 matches no row, so a widget that is none of the four panel types fails the comparison at
    // the end.
    int argument = -1;
    if (auto* p = dynamic_cast<show_hide_panel*>(widget.get())) argument = p->channel();
    if (auto* p = dynamic_cast<auto_hide_panel*>(widget.get()))
      argument = p->minimum_window_width();
    if (auto* p = dynamic_cast<resizable_element_panel*>(widget.get())) argument = p->channel();
    if (auto* p = dynamic_cast<resizable_loop_panel*>(widget.get())) argument = p->channel();
    EXPECT_EQ(argument, row.argument);
  }
}

}  // namespace
