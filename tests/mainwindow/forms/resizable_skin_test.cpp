// The main window form built offscreen: its tree against the typed table,
// its geometry at three window sizes, and every button's action reaching
// the window.

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QMap>
#include <QMenu>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyle>
#include <QTest>

#include "app/messageboxprovider.h"
#include "mainwindow/resizableskinview.h"
#include "skin/controls/buttonview.h"
#include "tests/support/formtree.h"
#include "tests/support/skintest.h"
#include "tests/support/testenv.h"
#include "ui_resizable_skin.h"

namespace dj::view {
namespace {

using test::FormItemRow;

// The window with its actions recorded, not carried out.
class RecordingWindow : public resizable_skin_view {
 public:
  // Filled in step with senders: entry i of both lists belongs to the same call, and both must be
  // cleared together to keep that pairing.
  QList<test::SentAction> actions;
  QList<QObject*> senders;

  // The base class version is not called, so a click leaves only a record and changes nothing
  // through this route.
  void receive_action(dj::UIActionEnum action, int channel, dj::control_value value) override {
    actions.append({action, channel, value});
    // sender() holds the emitting object only while a slot runs because of a signal; a plain call
    // from outside a slot would append null here.
    senders.append(sender());
  }
};

// The style sheet deriveDeck2 gives to line_24 and line_6. The line breaks are part of the text,
// so reformatting the string changes what the rows are compared with.
const QString kSeparator = QStringLiteral("QFrame\n{\ncolor: #333333;\n}");

// Deck 2's names for deck 1's objects in the deck column and effect strip.
const QMap<QString, QString>& deck2Names() {
  // Built once, on the first call, and then shared. An object missing from the table is not an
  // error: deck2Name hands its name back unchanged.
  static const QMap<QString, QString> names = [] {
    QMap<QString, QString> m;
    // Left is deck 1's full name, right is deck 2's. The beat arrows cross over: A maps to B and B
    // to A. A left name entered twice would silently keep its last partner, because insert
    // replaces.
    const char* pairs[][2] = {
        {"Deck1_widget", "Deck2_widget"},
        {"verticalLayout_5", "verticalLayout_6"},
        {"line_20", "line_21"},
        {"horizontalLayout_14", "horizontalLayout_17"},
        {"horizontalLayout_13", "horizontalLayout_11"},
        {"audio_info_panel_deck1", "audio_info_panel_deck2"},
        {"horizontalLayout_3", "horizontalLayout_48"},
        {"deck1_header", "deck1_header_2"},
        {"verticalLayout_38", "verticalLayout_39"},
        {"change_panel_button_deck1", "change_panel_button_deck2"},
        {"deck1_song_info", "deck2_song_info"},
        {"widget_15", "widget_19"},
        {"horizontalLayout_69", "horizontalLayout_70"},
        {"deck1_rythm_widget", "deck2_rhythm_widget"},
        {"verticalLayout_8", "verticalLayout_10"},
        {"deck1_waveform_color", "deck2_waveform_color"},
        {"line_25", "line_24"},
        {"rhythm_deck1", "rhythm_deck2"},
        {"horizontalLayout_10", "horizontalLayout_12"},
        {"verticalLayout_45", "verticalLayout_46"},
        {"pushButton_15", "pushButton_16"},
        {"pushButton_14", "pushButton_17"},
        {"cbg_deck1_A", "cbg_deck2_B"},
        {"cbg_deck1_B", "cbg_deck2_A"},
        {"line_4", "line_6"},
        {"Deck1_subwidget", "Deck2_subwidget"},
        // The effect strip.
        {"img_fx1", "img_fx2"},
        {"verticalLayout_50", "verticalLayout_51"},
        {"horizontalLayout_16", "horizontalLayout_18"},
        {"line_16", "line_17"},
        {"line_15", "line_18"},
        {"line_13", "line_12"},
        {"line_14", "line_19"},
        {"widget", "widget_37"},
        {"verticalLayout_40", "verticalLayout_52"},
        {"horizontalLayout_52", "horizontalLayout_77"},
        {"horizontalLayout_53", "horizontalLayout_78"},
        {"double_slider1_layout", "horizontalLayout_79"},
        {"pushButton_5", "pushButton_11"},
        {"pushButton_2", "pushButton_8"},
        {"widget_2", "widget_39"},
        {"widget_3", "widget_20"},
        {"double_slider1_frame", "double_slider1_frame2"},
        {"widget_5", "widget_41"},
        {"verticalLayout_41", "verticalLayout_53"},
        {"horizontalLayout_55", "horizontalLayout_80"},
        {"horizontalLayout_56", "horizontalLayout_81"},
        {"double_slider2_layout", "horizontalLayout_82"},
        {"pushButton_6", "pushButton_12"},
        {"pushButton_3", "pushButton_9"},
        {"widget_7", "widget_43"},
        {"widget_22", "widget_26"},
        {"double_slider2_frame", "double_slider2_frame2"},
        {"widget_9", "widget_45"},
        {"verticalLayout_42", "verticalLayout_54"},
        {"horizontalLayout_58", "horizontalLayout_83"},
        {"horizontalLayout_59", "horizontalLayout_84"},
        {"double_slider3_layout", "horizontalLayout_85"},
        {"pushButton_7", "pushButton_13"},
        {"pushButton_4", "pushButton_10"},
        {"widget_11", "widget_47"},
        {"widget_24", "widget_30"},
        {"double_slider3_frame", "double_slider3_frame2"},
        {"widget_16", "widget_49"},
        {"verticalLayout_44", "verticalLayout_55"},
        {"horizontalLayout_62", "horizontalLayout_86"},
        {"widget_17", "widget_50"},
        {"horizontalLayout_63", "horizontalLayout_87"},
        {"widget_18", "widget_51"},
        {"widget_25", "widget_21"},
        {"double_slider4_layout", "horizontalLayout_54"},
        {"double_slider4_frame", "double_slider4_frame2"},
        {"widget_13", "widget_52"},
        {"verticalLayout_43", "verticalLayout_56"},
        {"horizontalLayout_51", "horizontalLayout_88"},
        {"macro_fx_frame_deck1", "macro_fx_frame_deck2"},
        {"horizontalLayout_61", "horizontalLayout_89"},
        {"macro_fx_knob_frame", "macro_fx_knob_frame2"},
        {"assign_button_layout", "horizontalLayout_57"},
        {"assign_frame_A", "assign_frame_B"},
    };
    for (const auto& pair : pairs)
      m.insert(QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1]));
    return m;
  }();
  // The map is static, so the reference stays valid after the return.
  return names;
}

// Translates one object name. A spacer carries its owner's name between the prefix and a last
// suffix, so only that middle part is looked up; other names are looked up whole.
QString deck2Name(const QString& name) {
  if (name.startsWith(QLatin1String("spacer_"))) {
    // The cut is at the last underscore because owner names contain underscores themselves. For
    // spacer_verticalLayout_5_2 the cut is at 23, the middle is verticalLayout_5, and the result
    // is spacer_verticalLayout_6_2. A spacer name must have that suffix: spacer_x would be cut at
    // 6 and come out as spacer_x_x.
    const int cut = name.lastIndexOf(QLatin1Char('_'));
    return QStringLiteral("spacer_") + deck2Name(name.mid(7, cut - 7)) + name.mid(cut);
  }
  return deck2Names().value(name, name);
}

// Deck 2's element class for deck 1's: the deck digit, the strip's own
// caption classes, and the beat-arrow rows in the reverse order.
QString deck2Class(const QString& cls) {
  // These are matched whole, ahead of the general digit replacement. The replacement would turn
  // cbg_deck1_A into cbg_deck2_A and lose the crossover, and it would leave the effect strip's
  // classes as they are, since they do not contain deck1.
  static const QMap<QString, QString> special = {
      {"dj::view::rhythm::cbg_deck1_A", "dj::view::rhythm::cbg_deck2_B"},
      {"dj::view::rhythm::cbg_deck1_B", "dj::view::rhythm::cbg_deck2_A"},
      {"dj::view::fx1_image", "dj::view::fx2_image"},
      {"dj::view::textzone_effect1", "dj::view::textzone_effect1_2"},
      {"dj::view::textzone_effect2", "dj::view::textzone_effect2_2"},
      {"dj::view::textzone_effect3", "dj::view::textzone_effect3_2"},
      {"dj::view::textzone_dry_wet_val", "dj::view::textzone_dry_wet_val_2"},
  };
  if (special.contains(cls)) return special.value(cls);
  // Works on a copy because replace changes the string in place. The match is case sensitive, so
  // only the lower-case deck1 is changed.
  return QString(cls).replace(QLatin1String("deck1"), QLatin1String("deck2"));
}

// Deck 2's column: deck 1's rows renamed, its title row replaced by the
// title bar, and the differences the two columns have on purpose.
std::vector<FormItemRow> deriveDeck2(const std::vector<FormItemRow>& deck1,
                                     const std::vector<FormItemRow>& titleBar) {
  // Rows are produced in deck 1's order, since the tree test compares by position. Each row is
  // copied, renamed, and then given deck 2's own values where it has any.
  std::vector<FormItemRow> rows;
  bool inTitle = false;
  for (const FormItemRow& row : deck1) {
    // The comparisons with horizontalLayout_6 and line_20 use deck 1's names, as they run before
    // the renaming. The title rows go in at the place where deck 1's title row started.
    if (row.name == QLatin1String("horizontalLayout_6")) {
      inTitle = true;
      rows.insert(rows.end(), titleBar.begin(), titleBar.end());
      continue;
    }
    // Ends the skipped stretch and lets line_20 itself through. If line_20 stopped following the
    // title in the table, the rest of the column would be dropped.
    if (row.name == QLatin1String("line_20")) inTitle = false;
    if (inTitle) continue;
    FormItemRow d = row;
    d.name = deck2Name(row.name);
    // The parent is renamed with the same table, so a child still points at its renamed container;
    // a parent that both decks share keeps its name.
    d.parent = deck2Name(row.parent);
    // Only the application's own classes carry a deck variant; a Qt class such as QFrame stays the
    // same.
    if (d.className.startsWith(QLatin1String("dj::"))) d.className = deck2Class(d.className);
    // From here on the tests use deck 2's names, because d has already been renamed.
    if (d.name == QLatin1String("Deck2_widget")) d.index = QStringLiteral("6");  // seventh item
    if (d.name == QLatin1String("verticalLayout_10")) d.margins = QStringLiteral("1,2,0,0");
    if (d.name == QLatin1String("line_24") || d.name == QLatin1String("line_6"))
      d.styleSheet = kSeparator;
    // Sizes are written width x height, and 16777215 is Qt's value for no upper limit. Equal
    // heights in minimum and maximum pin this widget at 37, one more than the 36 that
    // GeometryAtThreeWindowSizes expects of rhythm_deck1.
    if (d.name == QLatin1String("rhythm_deck2")) {
      d.minimum = QStringLiteral("0x37");
      d.maximum = QStringLiteral("16777215x37");
    }
    if (d.name == QLatin1String("verticalLayout_46")) d.margins = QStringLiteral("-");
    // The minimum width of 84 is above the maximum of 60, and the minimum wins: the geometry test
    // expects 84 x 66 at each window size.
    if (d.name == QLatin1String("widget_49")) {
      d.minimum = QStringLiteral("84x66");
      d.maximum = QStringLiteral("60x66");
    }
    // One value for both limits makes the size fixed.
    if (d.name == QLatin1String("widget_50")) d.minimum = d.maximum = QStringLiteral("60x9");
    if (d.name == QLatin1String("widget_52")) d.minimum = QStringLiteral("66x66");
    for (const char* unset : {"horizontalLayout_86", "horizontalLayout_88", "horizontalLayout_89"})
      if (d.name == QLatin1String(unset)) d.spacing = QStringLiteral("-");
    rows.push_back(d);
  }
  return rows;
}

// Joins the sections in the order in which the window's tree is walked. The deck1 section serves
// twice: as it stands, and as the source for deck 2's column, so an edit to it moves both decks.
std::vector<FormItemRow> expectedRows() {
  // The environment variable has to name the source root. When it is unset the path begins at
  // /tests, and the row count check in the tree test is there to catch a table that was not read.
  const auto sections = test::readFormItemTree(qEnvironmentVariable("ORVATO_SOURCE_DIR") +
                                               "/tests/mainwindow/forms/resizable_skin.tree");
  std::vector<FormItemRow> rows;
  for (const char* part : {"head", "deck1", "middle"}) {
    const auto& section = sections.value(QString::fromLatin1(part));
    rows.insert(rows.end(), section.begin(), section.end());
  }
  const auto deck2 = deriveDeck2(sections.value("deck1"), sections.value("deck2-title"));
  rows.insert(rows.end(), deck2.begin(), deck2.end());
  const auto& tail = sections.value("tail");
  rows.insert(rows.end(), tail.begin(), tail.end());
  return rows;
}

// The placeholders the window builds its other forms into, with the limits
// and policy each form sets on its placeholder ("-": kept).
struct Placeholder {
  // The object name, which has to match the form exactly: it is used to patch the expected rows,
  // to stop the tree walk, and to leave out buttons.
  const char* name;
  // Width x height, in the same notation as the rows of the typed table.
  const char* minimum;
  const char* maximum;
  // Horizontal policy first, then vertical.
  const char* policy;
};
// A placeholder added to the form belongs here too. Without its entry the walk would go into the
// form built inside it, and buttons in there would count as the window's own.
constexpr Placeholder kPlaceholders[] = {
    {"Deck1_subwidget", "-", "2000x380", "Expanding/Fixed"},
    {"Deck2_subwidget", "-", "2000x380", "Expanding/Fixed"},
    {"deck1_song_info", "0x48", "16777215x48", "Expanding/Fixed"},
    {"deck2_song_info", "0x48", "16777215x48", "Expanding/Fixed"},
    {"double_slider1_frame", "36x8", "16777215x16", "Expanding/Fixed"},
    {"double_slider2_frame", "36x8", "16777215x16", "Expanding/Fixed"},
    {"double_slider3_frame", "36x8", "16777215x16", "Expanding/Fixed"},
    {"double_slider4_frame", "36x8", "16777215x16", "Expanding/Fixed"},
    {"assign_frame_A", "36x8", "16777215x16", "Expanding/Fixed"},
    {"macro_fx_knob_frame", "0x47", "16777215x47", "-"},
    {"macro_fx_frame_deck1", "36x8", "16777215x16", "Expanding/Fixed"},
    {"double_slider1_frame2", "36x8", "16777215x16", "Expanding/Fixed"},
    {"double_slider2_frame2", "36x8", "16777215x16", "Expanding/Fixed"},
    {"double_slider3_frame2", "36x8", "16777215x16", "Expanding/Fixed"},
    {"double_slider4_frame2", "36x8", "16777215x16", "Expanding/Fixed"},
    {"assign_frame_B", "36x8", "16777215x16", "Expanding/Fixed"},
    {"macro_fx_knob_frame2", "0x47", "16777215x47", "-"},
    {"macro_fx_frame_deck2", "36x8", "16777215x16", "Expanding/Fixed"},
};

// The widgets whose insides are not this form's: the library panel and the
// placeholders.
QSet<QString> opaque() {
  // The library panel is added by hand because it has no entry in kPlaceholders: its insides are
  // skipped, but its typed limits are compared unpatched.
  QSet<QString> names{QStringLiteral("main_skin_browser")};
  for (const Placeholder& p : kPlaceholders) names.insert(QString::fromLatin1(p.name));
  return names;
}

// Gives each test a fresh engine and a fresh recording window. The window is created but not
// shown; a test calls settle first, which shows it and brings it to a known size.
class MainForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers a menu with its first action, or with null if it has none, so that a button which
    // asks through the provider does not wait for a user. It is installed before the window
    // exists.
    MessageBoxProvider::setMenuAnswerer(
        [](QMenu& menu, QPoint) { return menu.actions().value(0); });
    window = std::make_unique<RecordingWindow>();
  }
  void TearDown() override {
    // The window goes first, while the menu answerer it was used with is still in place and the
    // engine is still alive.
    window.reset();
    test::installBoxAnswerer();
  }

  // Resizes the shown window and waits until its layouts have placed
  // everything for that size.
  void settle(QSize size) {
    // Sized before the first show, so the window does not appear at a default size first.
    window->resize(size);
    if (!window->isVisible()) window->show();
    // Runs the event loop until the size arrives. The request is raised to the minimum before
    // comparing: 800 x 500 against a minimum of 1024 x 600 waits for 1024 x 600.
    QTRY_COMPARE(window->size(), size.expandedTo(window->minimumSize()));
    window->layout()->activate();
    // With a null receiver this delivers the pending layout requests of any object, so nested
    // layouts are redone too; the call after it handles the events which that causes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }

  template <class T = QWidget>
  T* find(const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Declared before window, so it is constructed earlier and destroyed later.
  test::TestEngine engine;
  std::unique_ptr<RecordingWindow> window;
};

TEST_F(MainForm, TheTreeIsTheTypedTable) {
  settle(QSize(1280, 800));
  std::vector<FormItemRow> expected = expectedRows();
  // Stops here when the table is missing or cut short, rather than comparing against almost
  // nothing.
  ASSERT_GT(expected.size(), 300u);
  std::vector<FormItemRow> actual = test::formItemTree(window.get(), opaque());
  // The forms built into the placeholders set their own limits and policy
  // on them; the window sets the spacing and margins of the two rows beside
  // the centre column.
  for (FormItemRow& row : expected) {
    // Overwrites the typed limits and policy with the placeholder's, column by column; a dash
    // leaves the typed value, as with the policy of macro_fx_knob_frame.
    for (const Placeholder& p : kPlaceholders) {
      if (row.name != QLatin1String(p.name)) continue;
      for (auto [column, value] :
           {std::pair{&row.minimum, p.minimum}, {&row.maximum, p.maximum}, {&row.policy, p.policy}})
        if (qstrcmp(value, "-") != 0) *column = QString::fromLatin1(value);
    }
    if (row.name == QLatin1String("horizontalLayout_15")) {
      row.spacing = QStringLiteral("7");
      row.margins = QStringLiteral("7,0,0,0");
    }
    if (row.name == QLatin1String("horizontalLayout_19")) {
      row.spacing = QStringLiteral("7");
      row.margins = QStringLiteral("0,0,7,0");
    }
  }
  test::resolveFormRows(expected, actual, window.get());
  // The shared part is compared before the lengths, so a missing or extra row is reported where it
  // occurs. The loop stops at the first mismatch, because one shifted row makes the following ones
  // differ as well.
  const size_t common = std::min(expected.size(), actual.size());
  for (size_t i = 0; i < common; ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "row " << i;
  }
  // Catches rows left over at the end of either list, which the loop does not reach.
  EXPECT_EQ(actual.size(), expected.size());
}

// Collects the window's own buttons by name, puts them in tree order, then clicks each and looks
// at what RecordingWindow noted.
TEST_F(MainForm, FortyButtonsReadPushButtonAndTheirActionsReachTheWindow) {
  settle(QSize(1280, 800));
  // The forms in the placeholders reuse some of these names (pushButton_10
  // to _25), so the buttons are looked up outside the placeholders only.
  QList<QWidget*> placeholders;
  for (const Placeholder& p : kPlaceholders)
    placeholders << window->findChild<QWidget*>(QString::fromLatin1(p.name));
  QMap<QString, button_view*> own;
  // findChildren goes through the whole depth of the window, so a button inside a placeholder is
  // found as well and has to be filtered out by its ancestors.
  for (button_view* button : window->findChildren<button_view*>())
    if (std::none_of(placeholders.begin(), placeholders.end(),
                     [button](QWidget* p) { return p->isAncestorOf(button); }))
      own.insert(button->objectName(), button);
  QList<button_view*> buttons;
  // The walk supplies a stable order and skips the insides of the library panel. A row that is no
  // button finds nothing in the map and gives null.
  for (const FormItemRow& row : test::formItemTree(window.get(), opaque()))
    if (button_view* button = own.value(row.name)) buttons << button;
  ASSERT_EQ(buttons.size(), 40);
  for (button_view* button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(button->text(), QStringLiteral("PushButton"));
    // Cleared for each button, so an action left from the previous click cannot satisfy the
    // checks.
    window->actions.clear();
    window->senders.clear();
    // mouseClick delivers press and release before it returns, so the records can be read at once.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    // The controller lamp only lights; every other button sends.
    if (button->objectName() == QLatin1String("pushButton_18")) {
      EXPECT_TRUE(window->actions.isEmpty());
      continue;
    }
    EXPECT_FALSE(window->actions.isEmpty());
    // One click may record several actions; it is enough that one of them came from a signal of
    // this very button.
    EXPECT_TRUE(window->senders.contains(button));
  }
}

TEST_F(MainForm, TheWindowStaysAtItsMinimumOnASmallScreen) {
  settle(QSize(800, 500));
  EXPECT_EQ(window->size(), QSize(1024, 600));
  EXPECT_EQ(window->minimumSize(), QSize(1024, 600));
  // 580 is the window's 600 less the 20 of the status bar.
  EXPECT_EQ(window->form()->centralwidget->minimumSize(), QSize(1024, 580));
  EXPECT_GE(window->form()->centralwidget->width(), 1024);
  EXPECT_GE(window->form()->centralwidget->height(), 580);
}

// One window is taken through the three sizes in growing order. The first is exactly its minimum,
// so the tightest layout is covered too.
TEST_F(MainForm, GeometryAtThreeWindowSizes) {
  Ui::resizable_skin& f = *window->form();
  for (QSize size : {QSize(1024, 600), QSize(1280, 800), QSize(1920, 1080)}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    settle(size);
    EXPECT_EQ(window->size(), size);
    // The deck row, the rule and the browser row.
    EXPECT_LE(f.all_deck_widget->height(), 475);
    // QRect::bottom() is the last row inside the rectangle, so the first added 1 steps just below
    // it. A deck row at 0 with a height of 475 has its bottom at 474, and the browser would start
    // at 486.
    const int below = f.all_deck_widget->geometry().bottom() + 1 + 1 + 10;  // rule, spacer
    const QRect browser = f.main_skin_browser->geometry();
    EXPECT_GE(browser.width(), 1024);
    EXPECT_GE(browser.height(), 80);
    EXPECT_EQ(browser.top(), below);
    EXPECT_EQ(browser.bottom() + 1, f.centralwidget->height());
    // Together they fill the window's height: 580 and 20 at 600, 780 and 20 at 800.
    EXPECT_EQ(f.centralwidget->height() + f.statusBar->height(), size.height());
    // The centre column.
    EXPECT_EQ(f.central_widget->width(), 228);
    EXPECT_GE(f.central_widget->height(), 208);
    EXPECT_LE(f.central_widget->height(), 472);
    EXPECT_EQ(f.top_volume_widget->size(), QSize(226, 115));
    EXPECT_EQ(f.crossfader_frame->width(), 226);
    // The side zones and the rule's ends.
    const bool wide = size.width() >= 1110;
    // With the limit at 1110, these six are hidden at 1024 and shown at 1280 and 1920. The casts
    // give the list a single element type, which the loop needs.
    for (QWidget* side :
         {static_cast<QWidget*>(f.left_autohide_zone), static_cast<QWidget*>(f.right_autohide_zone),
          static_cast<QWidget*>(f.widget_10), static_cast<QWidget*>(f.widget_14),
          static_cast<QWidget*>(f.widget_6), static_cast<QWidget*>(f.widget_8)})
      EXPECT_EQ(side->isVisible(), wide) << side->objectName().toStdString();
    EXPECT_EQ(f.line_7->height(), 1);
    // Effect units, and the dry/wet unit of deck 2 at 84.
    for (QWidget* unit : {f.widget, f.widget_5, f.widget_9, f.widget_16, f.widget_13, f.widget_37,
                          f.widget_41, f.widget_45, f.widget_52}) {
      SCOPED_TRACE(unit->objectName().toStdString());
      // The height is fixed while the width may vary between 60 and 84. Deck 2's widget_49 is not
      // in this list, as it has an exact width.
      EXPECT_EQ(unit->height(), 66);
      EXPECT_GE(unit->width(), 60);
      EXPECT_LE(unit->width(), 84);
    }
    EXPECT_EQ(f.widget_49->size(), QSize(84, 66));
    // Positions are relative to the parent, so they stay the same whatever the width of the
    // window.
    for (QWidget* caption :
         {static_cast<QWidget*>(f.widget_3), static_cast<QWidget*>(f.widget_22),
          static_cast<QWidget*>(f.widget_24), static_cast<QWidget*>(f.widget_25),
          static_cast<QWidget*>(f.widget_20), static_cast<QWidget*>(f.widget_26),
          static_cast<QWidget*>(f.widget_30), static_cast<QWidget*>(f.widget_21)})
      EXPECT_EQ(caption->geometry(), QRect(15, 38, 21, 10)) << caption->objectName().toStdString();
    // The song-information row and the waveform zone.
    for (QWidget* row : {static_cast<QWidget*>(f.audio_info_panel_deck1),
                         static_cast<QWidget*>(f.audio_info_panel_deck2)})
      EXPECT_EQ(row->height(), 48);
    for (QWidget* zone : {static_cast<QWidget*>(f.widget_15), static_cast<QWidget*>(f.widget_19)})
      EXPECT_EQ(zone->height(), 66);
    EXPECT_EQ(f.deck1_waveform_color->height(), 15);
    EXPECT_EQ(f.deck2_waveform_color->height(), 15);
    for (QWidget* arrows :
         {static_cast<QWidget*>(f.cbg_deck1_A), static_cast<QWidget*>(f.cbg_deck1_B),
          static_cast<QWidget*>(f.cbg_deck2_A), static_cast<QWidget*>(f.cbg_deck2_B)})
      EXPECT_EQ(arrows->height(), 6);
    // The one-pixel difference between the decks is intended and matches the limits deriveDeck2
    // sets for rhythm_deck2.
    EXPECT_EQ(f.rhythm_deck1->height(), 36);
    EXPECT_EQ(f.rhythm_deck2->height(), 37);
    // The status bar.
    EXPECT_EQ(f.statusBar->height(), 20);
    EXPECT_NE(f.statusBar->findChild<QSizeGrip*>(), nullptr);
  }
}

}  // namespace
}  // namespace dj::view
