/*
 * Checks panel views in two layers. The first tests build single panels from semicolon-separated
 * definitions and look at the parsed fields, the painted background, repaints after settings
 * changes, and resizing. The last test builds the whole skin_panels family through the catalogue
 * and holds it to a table, then checks how the panels share their groups at the start. Painting
 * tests use a red parent, so an unfilled panel is told apart by colour.
 */
#include "skin/controls/panelview.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <memory>

#include "skin/controls/catalogue/catalogue.h"
#include "skin/controls/catalogue/panels.h"
#include "tests/support/skintest.h"

using namespace dj;
using dj::view::panel_view;

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  // Returning false passes each event on to the widget, so counting paints does not stop them from
  // being drawn.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A parent filled red, so a panel that paints nothing shows it through.
std::unique_ptr<QWidget> redParent() {
  auto parent = std::make_unique<QWidget>();
  QPalette red = parent->palette();
  red.setColor(QPalette::Window, Qt::red);
  parent->setPalette(red);
  parent->setAutoFillBackground(true);
  parent->resize(60, 40);
  return parent;
}

}  // namespace

TEST(PanelView, ReadsItsFiveFields) {
  struct Case {
    const char* definition;
    int channel;
    bool visible;
    const char* name;
    int group;
    bool hasBackground;
    QColor background;
  };
  // The odd rows fix the fallbacks. Of the visibility texts here only "0" hides a panel: "x", "7"
  // and an empty definition leave it visible. An empty or non-numeric group gives -1, and an
  // absent channel gives 0. Spaces and capitals in a name are kept. "not a colour" still counts as
  // having a background, though its colour is invalid.
  const Case cases[] = {
      {"1;1;A_deck;1;", 1, true, "A_deck", 1, false, QColor()},
      {"2;0;edit_bpm_B;4;#1a1a1a", 2, false, "edit_bpm_B", 4, true, QColor(0x1a, 0x1a, 0x1a)},
      {"1;x;A_deck;1;", 1, true, "A_deck", 1, false, QColor()},
      {"1;1;A_deck;;", 1, true, "A_deck", -1, false, QColor()},
      {"1;1;A_deck;x;", 1, true, "A_deck", -1, false, QColor()},
      {"2;7; Mixed Case ;3;not a colour", 2, true, " Mixed Case ", 3, true, QColor()},
      {"", 0, true, "", -1, false, QColor()},
  };
  QWidget parent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    panel_view panel(&parent, QString::fromUtf8(c.definition));
    EXPECT_EQ(panel.channel(), c.channel);
    // The parent is not shown, so isVisible() would be false for every row; isHidden() tells the
    // panel's own setting apart from its parent's.
    EXPECT_EQ(panel.isHidden(), !c.visible);  // the visibility it was built with
    EXPECT_EQ(panel.name(), QString::fromUtf8(c.name));
    EXPECT_EQ(panel.group(), c.group);
    EXPECT_EQ(panel.has_background(), c.hasBackground);
    EXPECT_EQ(panel.background().isValid(), c.background.isValid());
    if (c.background.isValid()) {
      EXPECT_EQ(panel.background(), c.background);
    }
    // An opaque widget promises Qt to paint all its pixels, so the flag must be off for a panel
    // that relies on its parent's fill. It follows the presence of the background field, even when
    // the colour is invalid.
    EXPECT_EQ(panel.testAttribute(Qt::WA_OpaquePaintEvent), c.hasBackground);
  }
}

TEST(PanelView, FillsItsBackgroundOrLetsItsParentShowThrough) {
  auto parent = redParent();
  // The second field is 0, so this panel starts hidden and showing the parent does not bring it
  // up.
  auto* filled = new panel_view(parent.get(), "2;0;edit_bpm_B;4;#1a1a1a");
  auto* plain = new panel_view(parent.get(), "1;1;A_deck;1;");
  filled->setGeometry(0, 0, 30, 40);
  plain->setGeometry(30, 0, 30, 40);
  parent->show();
  filled->show();  // as the main window shows it
  const QImage shot = parent->grab().toImage();
  // Each half is sampled at its centre and at an outer corner: the filled panel covers x 0 to 29,
  // the plain one x 30 to 59.
  EXPECT_EQ(shot.pixelColor(15, 20), QColor(0x1a, 0x1a, 0x1a));
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(0x1a, 0x1a, 0x1a));
  EXPECT_EQ(shot.pixelColor(45, 20), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(59, 39), QColor(Qt::red));
}

// Without a mask there is no overlay to remake: no category repaints.
TEST(PanelView, SettingsWithoutAMaskScheduleNoRepaint) {
  auto parent = redParent();
  auto* panel = new panel_view(parent.get(), "1;1;track_info_A;3;#1a1a1a");
  panel->resize(40, 20);
  parent->show();
  PaintCounter counter(panel);
  // Showing the parent leaves paints pending. They are handled before the baseline is taken, or
  // they would be counted against the settings calls.
  QCoreApplication::processEvents();
  const int before = counter.paints;
  panel->app_settings_changed(Settings_General);
  panel->app_settings_changed(Settings_Skin);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, before);
  panel->update();  // the counter does see a scheduled repaint
  QCoreApplication::processEvents();
  EXPECT_GT(counter.paints, before);
}

TEST(PanelView, ResizeReceivedScalesTheDesignGeometry) {
  QWidget parent;
  panel_view panel(&parent, "1;1;A_deck;1;");
  panel.setGeometry(3, 4, 50, 60);
  // Built from a definition, it has no design geometry and keeps its place.
  panel.resize_received(1.5f, 2.0f);
  EXPECT_EQ(panel.geometry(), QRect(3, 4, 50, 60));
  panel.set_design_geometry({10, 20, 101, 33});
  panel.resize_received(1.5f, 2.0f);
  // Position and size are both scaled: 10 * 1.5 = 15, 20 * 2 = 40 and 33 * 2 = 66, while 101 * 1.5
  // = 151.5 comes out as 151.
  EXPECT_EQ(panel.geometry(), QRect(15, 40, 151, 66));
}

TEST(PanelCatalogue, TwentyPanelsWithTheirNamesGroupsAndStartingVisibility) {
  test::TestEngine engine;
  expectFamilyMatches("skin_panels");
  struct Row {
    const char* cls;
    const char* name;
    int group;
    int channel;
    bool visible;
  };
  const Row rows[] = {
      {"deck1_track_panel", "A_deck", 1, 1, true},
      {"deck2_track_panel", "B_deck", 2, 1, true},
      {"deck1_sampler_panel", "A_sampler", 1, 1, false},
      {"deck2_sampler_panel", "B_sampler", 2, 1, false},
      {"deck1_arranger_panel", "A_arranger", 1, 1, false},
      {"deck2_arranger_panel", "B_arranger", 2, 1, false},
      {"deck1_input_panel", "A_input", 1, 1, false},
      {"deck2_input_panel", "B_input", 2, 1, false},
      {"deck1_song_info_panel", "track_info_A", 3, 1, true},
      {"deck2_song_info_panel", "track_info_B", 4, 2, true},
      {"deck1_beatgrid_edit_panel", "edit_bpm_A", 3, 1, false},
      {"deck2_beatgrid_edit_panel", "edit_bpm_B", 4, 2, false},
      {"deck1_slider_panels", "panel_sliders_A", 5, 1, false},
      {"deck1_empty_slider_panels", "panel_sliders_empty_A", 5, 1, true},
      {"deck1_disabled_macrofx_panel", "panel_macro_fx1_A", 6, 1, true},
      {"deck1_enabled_macrofx_panel", "panel_macro_fx2_A", 6, 1, false},
      {"deck2_slider_panels", "panel_sliders_B", 7, 2, false},
      {"deck2_empty_slider_panels", "panel_sliders_empty_B", 7, 2, true},
      {"deck2_disabled_macrofx_panel", "panel_macro_fx1_B", 8, 2, true},
      {"deck2_enabled_macrofx_panel", "panel_macro_fx2_B", 8, 2, false},
  };
  // The rows are looked up one by one, which would not notice a panel missing from the table; the
  // count does.
  ASSERT_EQ(view::catalogue_family("skin_panels").size(), 20);
  QWidget parent;
  QMap<int, QStringList> shownAtStart;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cls);
    const view::catalogue_entry* entry = view::find_catalogue_entry(row.cls);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->family, "skin_panels");
    // The panel has a Qt parent as well as this owner. It is deleted at the end of each pass,
    // while the parent still lives, and so leaves the parent's child list and is not deleted
    // twice.
    std::unique_ptr<QWidget> widget(entry->create(&parent));
    auto* panel = qobject_cast<panel_view*>(widget.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->metaObject()->className(), "dj::view::panel_view");
    EXPECT_EQ(panel->name(), QString::fromLatin1(row.name));
    EXPECT_EQ(panel->group(), row.group);
    EXPECT_EQ(panel->channel(), row.channel);
    EXPECT_EQ(!panel->isHidden(), row.visible);
    if (!panel->isHidden()) shownAtStart[panel->group()] << panel->name();
  }
  // QMap keeps its keys sorted, so this shows that each group from 1 to 8 has a panel visible at
  // the start. The loop below then allows just one: in group 3, track_info_A shows and edit_bpm_A
  // is hidden.
  EXPECT_EQ(shownAtStart.keys(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  for (auto it = shownAtStart.cbegin(); it != shownAtStart.cend(); ++it)
    EXPECT_EQ(it.value().size(), 1) << "group " << it.key();
}
