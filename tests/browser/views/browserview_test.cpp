// The library panel over a real library file, offscreen: how it is wired to
// the main window and the library, its side buttons at the height
// thresholds, the focus notices, the scroll sliders, the browser settings
// (the switch to another library file included), its menus and the options
// it keeps in the library from one run to the next.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <memory>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "browser/models/browsermodel.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/iconbutton.h"
#include "browser/views/trackitemdelegate.h"
#include "browser/views/tracklistview.h"
#include "library/playlistpaths.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "skin/model/viewhub.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/qtprinters.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::control_value;
using dj::MessageBoxProvider;
using dj::test::homeDir;
using dj::view::browser_view;
using dj::view::ExplorerTreeView;
using dj::view::view_hub;

namespace {

// The panel with its parts in reach of the tests.
class Panel : public browser_view {
 public:
  using browser_view::autoRemovePlayedAction;
  using browser_view::browser_view;
  using browser_view::clearPlayedButton;
  using browser_view::createPlaylistButton;
  using browser_view::extendBrowserButton;
  using browser_view::fadeLengthActions;
  using browser_view::favoritesMenu;
  using browser_view::playlistMenu;
  using browser_view::repeatAction;
  using browser_view::searchFieldActions;
  using browser_view::searchOptionsMenu;
  using browser_view::tableScrollSlider;
  using browser_view::trackMenu;
  using browser_view::trackTable;
  using browser_view::treeHasFocus;
  using browser_view::treeScrollSlider;
  using browser_view::treeView;
  using browser_view::writeTagsEnabled;
};

// The main window as the views see it, with its connections countable.
class Hub : public view_hub {
 public:
  Hub() { setObjectName("resizable_skin"); }
  // QObject::receivers() is protected, so the counting has to live in a subclass. It finds the
  // signal by its signature text: a text that matches no signal gives 0 at run time and no compile
  // error, so these strings must follow any change of the signals' arguments.
  int uiActionReceivers() const {
    return receivers(SIGNAL(send_ui_action(dj::UIActionEnum, int, dj::control_value)));
  }
  int privateActionReceivers() const {
    return receivers(SIGNAL(send_private_ui_action(dj::UIActionEnum, int, dj::control_value)));
  }
  int propertyReceivers() const {
    return receivers(SIGNAL(send_audio_property_changed(dj::AUDIOEnum, int, QVariant)));
  }
};

// What the browser settings page publishes on its first run.
void publishFirstRunOptions() {
  // Starts from a default cfg_browser, so nothing a test edited survives. Only publishes and emits
  // no settings_changed: a panel that already exists is not told, which is why SetUp() runs this
  // before any panel is built.
  dj::app_settings::update([](dj::published_settings& s) {
    cfg_browser& b = s.browser_options;
    b = cfg_browser();
    b.writeTags = true;
    b.highlightColor = "#1F1F1F";
    b.colorIntensity = 0.15f;
  });
}

// The edit is published before the signal goes out, so a slot that reads the settings finds the
// new values. Edits add up within a test: a field set in one call keeps its value in the next
// unless that call changes it.
void changeBrowserOptions(const std::function<void(cfg_browser&)>& edit) {
  dj::app_settings::update([&](dj::published_settings& s) { edit(s.browser_options); });
  emit dj::app_settings::instance().settings_changed(Settings_Browser);
}

// Publishes without a signal. TearDown() switches the mode off again, so a test that stops at a
// failed ASSERT does not leave it on for the next one.
void setLearnMode(bool on) {
  dj::app_settings::update([on](dj::published_settings& s) { s.learn_mode = on; });
}

// Takes the actions as they are, hidden ones included. A separator without a text gives an empty
// string, which is what the "" entries in the expected lists stand for.
QStringList texts(const QMenu* menu) {
  QStringList list;
  for (const QAction* action : menu->actions()) list << action->text();
  return list;
}

// Compares the whole text, the & of the shortcut included, and gives the first match. The result
// is nullptr when nothing matches, so callers that go straight on to menu() need the item to
// exist.
QAction* named(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

// Gives the first checked item in menu order. "none" cannot be mixed up with a length, so the
// tests can tell an unchecked group from "0s".
QString checkedFade(const Panel& panel) {
  for (const QAction* action : panel.fadeLengthActions)
    if (action->isChecked()) return action->text();
  return "none";
}

// One menu shown, with the state of its items as it was shown.
struct ShownMenu {
  // The pointer serves to tell which menu was shown. The texts are copied at that moment, because
  // the same menu object can be shown again later with other items visible or enabled.
  QMenu* menu = nullptr;
  QStringList visible;
  QStringList enabled;
};

// The panel is built on the first call of panel(), not in SetUp(). A test can so prepare the
// library, the settings or the hub first and then see what a new panel makes of them.
class BrowserViewTest : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    publishFirstRunOptions();
    // Stands in for the user: each menu offered is noted in m_menus and answered with nullptr,
    // that is, no item chosen. The tests therefore check what a menu offers without running any of
    // its actions.
    MessageBoxProvider::setMenuAnswerer([this](QMenu& menu, QPoint) -> QAction* {
      ShownMenu shown{&menu, {}, {}};
      for (const QAction* action : menu.actions()) {
        // Separators are left out here, unlike in texts(), so the visible and enabled lists hold
        // item texts only.
        if (action->isSeparator()) continue;
        if (action->isVisible()) shown.visible << action->text();
        if (action->isVisible() && action->isEnabled()) shown.enabled << action->text();
      }
      m_menus.push_back(shown);
      return nullptr;
    });
  }
  void TearDown() override {
    // The panel goes before the hub. As central widget it is also a child of the hub, which
    // deletes its children; the other order would leave m_panel holding a deleted object and
    // delete it twice.
    m_panel.reset();
    m_hub.reset();
    setLearnMode(false);
    publishFirstRunOptions();
    dj::test::installBoxAnswerer();
    // Both pools are drained before the base class takes its part down, so no job started by the
    // test is still running then.
    QThreadPool::globalInstance()->waitForDone();
    dj::dbase::libraryWorkPool()->waitForDone();
    OpenLibraryTest::TearDown();
  }

  // The main panel, as the skin builds it: inside the main window.
  Panel& panel() {
    // A hub that a test made beforehand is kept, which lets spies and receiver counts start before
    // the panel connects. After rebuild() the next call puts a new panel into the same hub.
    // "default" in the first field marks the main panel; the tests use "1" there for a panel of
    // channel 1.
    if (!m_panel) {
      if (!m_hub) m_hub = std::make_unique<Hub>();
      m_panel.reset(new Panel(m_hub.get(), "default;Arial,8,-1,5,50,0,0,0,0,0;#000000"));
      m_hub->setCentralWidget(m_panel.get());
    }
    return *m_panel;
  }
  // Only destroys the panel; the next panel() call builds the new one. References, widgets and
  // model indexes taken from the old panel are dead after this.
  void rebuild() { m_panel.reset(); }

  // Tracks in the table (working list 0); a few on disk.
  TrackList listTracks(int count) {
    // The returned list holds the same track pointers that went to the table, so a test can change
    // a track afterwards. The paths depend on the row number alone: a second call uses the same
    // files again.
    TrackList tracks;
    for (int i = 0; i < count; ++i) {
      const QString path = homeDir() + QString("/panel/t%1.mp3").arg(i);
      dj::test::writeFile(path, "x");
      TrackPtr track = dj::test::makeTrack(path, QString("Track %1").arg(i));
      db()->insertTrack(path, track);
      tracks << track;
    }
    panel().trackTable->ReplaceTracks(tracks);
    // The table is given time to fill while events are processed. EXPECT and not ASSERT, because
    // ASSERT can only be used in functions that return void.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel().trackTable->model()->rowCount() == count; }));
    return tracks;
  }
  // The old selection is cleared once and each row is then added with Select. ClearAndSelect
  // inside the loop would keep only the last row, and {0, 2} would end as row 2 alone.
  void selectRows(QList<int> rows) {
    QItemSelectionModel* selection = panel().trackTable->selectionModel();
    selection->clearSelection();
    for (int row : rows)
      selection->select(panel().trackTable->model()->index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Resizes the panel as the window's layout would (height only).
  void resizeTo(int height) {
    // The event is made before resize() so that it carries the old size. It is sent by hand
    // because a hidden widget gets its resize event only when it is shown, and because resizing to
    // the same size, as with 158 twice in a row, brings no event at all.
    QResizeEvent event(QSize(900, height), panel().size());
    panel().resize(900, height);
    QCoreApplication::sendEvent(&panel(), &event);
  }
  // The tests use this index with treeView->model() as well, so the tree has to show the browser
  // model directly. A proxy model in between would call for mapping the index first.
  QModelIndex section(CATEGORY category) {
    return panel().treeView->browserModel()->sectionIndex(category);
  }
  // Children may arrive only after the branch is expanded, hence the wait for a first row before
  // its index is taken.
  QModelIndex firstChild(const QModelIndex& parent) {
    ExplorerTreeView* tree = panel().treeView;
    tree->expand(parent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(parent) > 0; }));
    return tree->model()->index(0, 0, parent);
  }
  // Moves the current index and the selection together through the selection model, without a
  // mouse event.
  void chooseInTree(const QModelIndex& index) {
    panel().treeView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }

  // Declared before the panel on purpose: members are destroyed in reverse order, so the panel
  // goes before its parent here too.
  std::unique_ptr<Hub> m_hub;
  std::unique_ptr<Panel> m_panel;
  // One entry for each menu shown, oldest first. Tests clear it before the step they check.
  std::vector<ShownMenu> m_menus;
};

TEST_F(BrowserViewTest, WiredToTheMainWindowAndTheLibrary) {
  m_hub = std::make_unique<Hub>();
  QSignalSpy toEngine(m_hub.get(), &view_hub::send_ui_action);
  QSignalSpy errors(m_hub.get(), &view_hub::send_error);
  // The count is taken after the spy was attached, because a QSignalSpy is itself a receiver of
  // send_ui_action. That is why this signal is compared with a base, while the private and
  // property signals, which no spy listens to, are compared with plain numbers.
  const int actionBase = m_hub->uiActionReceivers();
  Panel& p = panel();
  // The font names a family only: the size is not the definition's 8.
  EXPECT_NE(p.trackTable->font().pointSize(), 8);
  EXPECT_EQ(p.panel_id().size(), 38);
  EXPECT_TRUE(p.treeHasFocus);
  EXPECT_EQ(p.treeView->currentIndex(), p.treeView->model()->index(0, 0));

  p.extendBrowserButton->click();
  ASSERT_EQ(toEngine.size(), 1);
  EXPECT_EQ(toEngine[0][0].value<dj::UIActionEnum>(), dj::UI_extend_browser);
  EXPECT_EQ(toEngine[0][1].toInt(), 0);
  // Emitted by hand, so that only the path from the panel's signal to the hub's is checked and no
  // real error is needed.
  emit p.send_error(dj::DJErrorEnum(8), 0, QVariant("all decks"));
  EXPECT_EQ(errors.size(), 1);

  // The window's actions and state values reach the panel, and stop with it.
  EXPECT_EQ(m_hub->uiActionReceivers(), actionBase + 1);
  EXPECT_EQ(m_hub->privateActionReceivers(), 1);
  EXPECT_EQ(m_hub->propertyReceivers(), 1);
  // Qt drops the connections of a destroyed object, so the counts fall back. The reference p must
  // not be used from here on.
  rebuild();
  EXPECT_EQ(m_hub->uiActionReceivers(), actionBase);
  EXPECT_EQ(m_hub->propertyReceivers(), 0);

  // Without a main window it builds all the same and sends into nothing.
  QWidget plain;
  // Declared after its parent, so it is destroyed first; a parent that went first would try to
  // delete a panel living on the stack. The hub's spy still exists and must stay at the one click
  // from before.
  Panel alone(&plain, "default;Arial;#000000");
  QSignalSpy sent(&alone, &browser_view::do_action);
  alone.extendBrowserButton->click();
  EXPECT_EQ(sent.size(), 1);
  EXPECT_EQ(toEngine.size(), 1);
}

TEST_F(BrowserViewTest, SideButtonsFollowTheHeight) {
  TrackList tracks = listTracks(3);
  // No row selected: the create button stays as it is.
  resizeTo(300);
  // At 300 the height is above both thresholds, so the button is hidden for want of a selected row
  // and not for want of room.
  EXPECT_TRUE(panel().createPlaylistButton->isHidden());
  selectRows({1});
  // Both thresholds are tried from either side: the create button is hidden at 100 and shown at
  // 101, the clear button is hidden at 157 and shown at 158. The last two cases have no played
  // track: at 158 the clear button then goes while the create button stays.
  const struct {
    int height;
    bool played;
    bool create;
    bool clear;
  } cases[] = {
      {100, true, false, false}, {101, true, true, false},  {157, true, true, false},
      {158, true, true, true},   {158, false, true, false}, {100, false, false, false},
  };
  for (const auto& c : cases) {
    // Changes the track the table already holds; the panel looks at the mark again on the resize
    // that follows, so the order of these two lines matters.
    tracks[2]->played = c.played;
    resizeTo(c.height);
    EXPECT_EQ(!panel().createPlaylistButton->isHidden(), c.create) << c.height;
    EXPECT_EQ(!panel().clearPlayedButton->isHidden(), c.clear) << c.height << " " << c.played;
  }
}

TEST_F(BrowserViewTest, FocusNoticesAndColours) {
  Panel& p = panel();
  m_hub->resize(900, 300);
  // Qt gives the keyboard focus only to widgets in an active window, so the hub is shown and
  // activated before anything is clicked.
  m_hub->show();
  m_hub->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_hub.get()));
  QSignalSpy sent(&p, &browser_view::do_action);
  // Reads the values of the notices in the order they came and then empties the spy, so each call
  // covers only what happened since the last one. Along the way it checks that every notice has
  // the same action, channel 0 and pressed off.
  const auto values = [&] {
    QList<double> list;
    for (const QList<QVariant>& call : sent) {
      EXPECT_EQ(call[0].value<dj::UIActionEnum>(), dj::UI_browser_folder_files);
      EXPECT_EQ(call[1].toInt(), 0);
      EXPECT_FALSE(call[2].value<control_value>().pressed);
      list << call[2].value<control_value>().value;
    }
    sent.clear();
    return list;
  };

  QTest::mouseClick(p.trackTable->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.trackTable->hasFocus(); }));
  // One change of focus gives two notices, and their order counts: 0 then 2 when the table takes
  // the focus, 1 and 1 when the tree does.
  EXPECT_EQ(values(), (QList<double>{0.0, 2.0}));
  EXPECT_FALSE(p.treeHasFocus);
  // #1F1F1F is the highlight colour set by publishFirstRunOptions(). The pane without the focus
  // gets #000000, the colour in the panel's definition.
  EXPECT_EQ(p.trackTable->styleSheet(), "QTableView {background:#1F1F1F;}");
  EXPECT_TRUE(p.treeView->styleSheet().contains("margin-left:3px; background:#000000 ;}"));
  EXPECT_TRUE(p.trackTable->trackDelegate()->paneFocused);

  QTest::mouseClick(p.treeView->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.treeView->hasFocus(); }));
  EXPECT_EQ(values(), (QList<double>{1.0, 1.0}));
  EXPECT_TRUE(p.treeHasFocus);
  EXPECT_EQ(p.trackTable->styleSheet(), "QTableView {background:#000000;}");
  // The style sheets are compared as plain text, so spaces count: the tree's sheet has a space
  // before the highlight colour and none before the #000000 of the unfocused state.
  EXPECT_TRUE(p.treeView->styleSheet().contains("margin-left:3px; background: #1F1F1F ;}"));
  EXPECT_TRUE(p.treeScrollSlider->styleSheet().startsWith(
      "QSlider:vertical { background: #1F1F1F;width:14px;}"));
  EXPECT_TRUE(p.treeScrollSlider->styleSheet().contains("height:6px;  margin: 0 -7px;}"));
  EXPECT_FALSE(p.trackTable->trackDelegate()->paneFocused);

  // In learn mode the notices go to the mapping that learns.
  setLearnMode(true);
  QSignalSpy learned(&dj::app_settings::instance(), &dj::app_settings::control_learned);
  p.trackTable->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.trackTable->hasFocus(); }));
  // The same two notices as before, now sent through control_learned. The last values() call left
  // the other spy empty, so any notice that still took the usual way would show there.
  EXPECT_EQ(learned.size(), 2);
  EXPECT_TRUE(sent.isEmpty());
  // Switched off before the next part; otherwise the silence of the channel panel could come from
  // learn mode and would prove nothing.
  setLearnMode(false);

  // A panel of channel 1 keeps its colours and says nothing.
  QWidget host;
  Panel deck(&host, "1;Arial;#000000");
  host.resize(900, 300);
  host.show();
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  QSignalSpy deckSent(&deck, &browser_view::do_action);
  const QString before = deck.trackTable->styleSheet();
  deck.trackTable->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return deck.trackTable->hasFocus(); }));
  EXPECT_TRUE(deckSent.isEmpty());
  EXPECT_EQ(deck.trackTable->styleSheet(), before);
}

TEST_F(BrowserViewTest, SlidersStandInForTheScrollBars) {
  Panel& p = panel();
  const struct {
    QScrollBar* bar;
    QSlider* slider;
  } pairs[] = {{p.treeView->verticalScrollBar(), p.treeScrollSlider},
               {p.trackTable->verticalScrollBar(), p.tableScrollSlider}};
  // The bar's range is set by hand, so no rows are needed to make it scroll. The link works both
  // ways and comes to rest because a Qt slider reports valueChanged only when its value really
  // changes.
  for (const auto& [bar, slider] : pairs) {
    bar->setRange(0, 57);
    EXPECT_FALSE(slider->isHidden());
    EXPECT_EQ(slider->maximum(), 57);
    bar->setValue(20);
    EXPECT_EQ(slider->value(), 20);
    slider->setValue(33);
    EXPECT_EQ(bar->value(), 33);
    // The slider still stands at 33 when the signal says 12, so the bar has to follow the signal's
    // argument and not the slider's own value.
    emit slider->sliderMoved(12);
    EXPECT_EQ(bar->value(), 12);
    // With an empty range there is nothing to scroll and the slider disappears.
    bar->setRange(0, 0);
    EXPECT_TRUE(slider->isHidden());
  }
}

TEST_F(BrowserViewTest, BrowserSettingsReachThePanel) {
  Panel& p = panel();
  EXPECT_TRUE(p.writeTagsEnabled);
  // Techno is known to the library but not to the settings below, which shows what happens to
  // colours the settings do not name.
  db()->setGenreColors({{"House", QColor(1, 2, 3)}, {"Techno", QColor(4, 5, 6)}});
  changeBrowserOptions([](cfg_browser& b) {
    b.writeTags = false;
    b.genres = {{"House", "#ff0000"}, {"Jazz", "#00ff00"}, {"Soul", "no colour"}};
  });
  EXPECT_FALSE(p.writeTagsEnabled);
  // Three genres from the settings are merged into the library's two: House is overwritten, Techno
  // stays, Jazz and Soul are added. "no colour" cannot be read as a colour, so Soul becomes black.
  EXPECT_EQ(db()->genreColors(), (QMap<QString, QColor>{{"House", QColor(255, 0, 0)},
                                                        {"Techno", QColor(4, 5, 6)},
                                                        {"Jazz", QColor(0, 255, 0)},
                                                        {"Soul", QColor(0, 0, 0)}}));
  changeBrowserOptions([](cfg_browser& b) {
    b.genres = {
        {"A", "#010101"}, {"B", "#020202"}, {"C", "#030303"}, {"D", "#040404"}, {"E", "#050505"}};
  });
  // With five genres the list replaces the library's colours instead of joining them: House,
  // Techno, Jazz and Soul are gone. The cases here do not settle where between three and five the
  // change lies.
  EXPECT_EQ(db()->genreColors().keys(), (QStringList{"A", "B", "C", "D", "E"}));
  // A thousand genres, none with a colour QColor reads.
  changeBrowserOptions([](cfg_browser& b) {
    b.genres.clear();
    for (int i = 0; i < 1000; ++i) b.genres.insert(QString("g%1").arg(i), "nonsense");
  });
  EXPECT_EQ(db()->genreColors().size(), 1000);
  EXPECT_EQ(db()->genreColors().value("g7"), QColor(0, 0, 0));

  // A new highlight colour repaints the pane that has the focus at once.
  changeBrowserOptions([](cfg_browser& b) {
    b.highlightColor = "#336699";
    b.colorIntensity = 0.4f;
  });
  // No window is shown in this test. The tree counts as the focused pane because a new panel
  // starts with treeHasFocus set.
  EXPECT_TRUE(p.treeView->styleSheet().contains("background: #336699 ;}"));
  EXPECT_EQ(p.trackTable->trackDelegate()->paneColorName(), "#336699");
  EXPECT_FLOAT_EQ(p.trackTable->trackDelegate()->paneColorFactor(), 0.4f);

  // Sections follow on the main panel.
  changeBrowserOptions([](cfg_browser& b) { b.showHistory = false; });
  // The row is hidden in the view and not taken out of the model, so section() still has an index
  // to give.
  EXPECT_TRUE(p.treeView->isRowHidden(section(HistoryCategory).row(), QModelIndex()));
}

TEST_F(BrowserViewTest, AnotherLibraryFileIsLoadedWithItsFavouritesAndPlaylists) {
  // A second library with a track, a favourite folder and two playlists.
  const QString second = dj::test::libraryPath("second.db", true);
  const QString folder = homeDir() + "/second-crate";
  QDir().mkpath(folder);
  const QString track = folder + "/song.mp3";
  dj::test::writeFile(track, "x");
  // The second library is filled through the same database object, which is switched over to it
  // for the purpose and back to the fixture's file before the panel is built.
  ASSERT_TRUE(db()->changeDatabase(second));
  ASSERT_TRUE(db()->saveTrack(dj::test::makeTrack(track, "Second song")));
  db()->addWatchedFolder(folder, "Crate");
  QStringList urls;
  for (const QString name : {"Warm up", "Peak"}) {
    // Playlists are exported from a working list. List 1 is used, since list 0 belongs to the
    // table.
    db()->setWorkingPlaylist(1, {dj::test::makeTrack(track)});
    urls << db()->exportPlaylist(PlaylistM3U, name, 1);
    ASSERT_TRUE(QFileInfo::exists(urls.last()));
  }
  ASSERT_TRUE(db()->changeDatabase(m_path));
  // Makes sure the first library does not know the track, so that finding it later can only mean
  // the second file is open.
  db()->removeTrack(track);

  Panel& p = panel();
  // Nothing waits after this call: the switch has to be complete when settings_changed returns, as
  // the checks follow at once.
  changeBrowserOptions([&](cfg_browser& b) { b.databasePath = second; });
  EXPECT_EQ(db()->databaseName(), second);
  EXPECT_TRUE(db()->containsTrack(track));
  const QModelIndex playlists = section(PlaylistsCategory);
  QStringList shown;
  for (int row = 0; row < p.treeView->model()->rowCount(playlists); ++row) {
    const QString path =
        p.treeView->model()->index(row, 0, playlists).data(BrowserModel::FilePathRole).toString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    shown << path;
  }
  // Both lists are sorted, because the order of the rows in the section is not what is tested.
  shown.sort();
  urls.sort();
  EXPECT_EQ(shown, urls);
  QStringList favourites;
  // Favourite folders are rows at the top level of the tree, next to the sections, and are told
  // apart by their category. Exactly one is expected, so a favourite left over from the first
  // library would fail the test.
  for (int row = 0; row < p.treeView->model()->rowCount(); ++row) {
    const QModelIndex root = p.treeView->model()->index(row, 0);
    if (root.data(BrowserModel::CategoryRole).toInt() == FavoriteFolderCategory)
      favourites << root.data(BrowserModel::FilePathRole).toString();
  }
  EXPECT_EQ(favourites, QStringList{folder});

  // A missing file: the library opens its default file and says so, naming
  // that file as the one that keeps what is done meanwhile.
  QSignalSpy libraryActions(db(), &YPlaylistDatabase::send_ui_action);
  const QString missing = homeDir() + "/gone/none.db";
  changeBrowserOptions([&](cfg_browser& b) { b.databasePath = missing; });
  EXPECT_EQ(db()->databaseName(), db()->defaultDatabasePath());
  bool told = false;
  // Other actions may come along; one call with both the right action and the full text is enough.
  for (const QList<QVariant>& call : libraryActions)
    told |= call[0].value<dj::UIActionEnum>() == dj::UI_database_error &&
            call[2].value<control_value>().text ==
                "Library none.db was not found; library Orvato.db is open instead and keeps "
                "what is done from now on.";
  EXPECT_TRUE(told);
  // Already on the default file for this run: another settings change
  // neither reopens nor reports it again.
  libraryActions.clear();
  // The options still name the missing file here, because the edit leaves databasePath alone. The
  // panel so meets a path that differs from the open library once more and must not act on it.
  changeBrowserOptions([](cfg_browser& b) { b.writeTags = false; });
  EXPECT_TRUE(libraryActions.isEmpty());
  EXPECT_EQ(db()->databaseName(), db()->defaultDatabasePath());
}

TEST_F(BrowserViewTest, FilesThatAreNoLibraryAreRefusedAndLeftAlone) {
  const QString folder = homeDir() + "/not-a-library";
  QDir().mkpath(folder);
  const QString text = homeDir() + "/notes.db";
  dj::test::writeFile(text, "just some text\n");
  const QString other = homeDir() + "/other-program.db";
  // A file left from an earlier run would make CREATE TABLE fail.
  QFile::remove(other);
  ASSERT_TRUE(dj::test::execOn(
      other, {"CREATE TABLE things (a INTEGER, b TEXT)", "INSERT INTO things VALUES (1, 'one')"}));
  Panel& p = panel();
  QSignalSpy sent(&p, &browser_view::do_action);
  // Three kinds of wrong path: a folder, a file that is no database, and a sound SQLite database
  // with someone else's table in it.
  for (const QString& path : {folder, text, other}) {
    // Stays empty for the folder, which has no bytes to compare.
    QByteArray before;
    if (QFileInfo(path).isFile()) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      before = file.readAll();
    }
    sent.clear();
    changeBrowserOptions([&](cfg_browser& b) { b.databasePath = path; });
    EXPECT_EQ(db()->databaseName(), m_path) << path.toStdString();
    if (QFileInfo(path).isFile()) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), before) << path.toStdString();
    }
    QStringList errors;
    for (const QList<QVariant>& call : sent)
      if (call[0].value<dj::UIActionEnum>() == dj::UI_database_error)
        errors << call[2].value<control_value>().text;
    // Compares the whole list, so each path must be reported exactly once.
    EXPECT_EQ(errors, QStringList{QString("The file %1 is not a library.").arg(path)});
  }
  // The table is the only entry in the schema: no table or index of the library was added to the
  // foreign database.
  EXPECT_EQ(dj::test::rowsOf(other, "SELECT name FROM sqlite_master"), QStringList{"things"});
}

TEST_F(BrowserViewTest, MenusHoldTheirItemsInOrder) {
  Panel& p = panel();
  EXPECT_EQ(texts(p.trackMenu), (QStringList{"&File Infos", "&Relocate", "BPM", "File Operations",
                                             "", "&Mix now", "&Remove From Playlist"}));
  EXPECT_EQ(texts(named(p.trackMenu, "BPM")->menu()), QStringList{"&Re-Analyze"});
  EXPECT_EQ(texts(named(p.trackMenu, "File Operations")->menu()),
            (QStringList{"&Rename", "&Delete", "&Copy to", "&Move to", "&Show in File Manager"}));
  EXPECT_EQ(texts(p.playlistMenu),
            (QStringList{"&Start Automix", "", "Fade Length", "", "&Rename", "&Clear", "&Delete",
                         "", "&Shuffle", "Repeat", "&Remove duplicates", "", "&Save..."}));
  QMenu* fade = named(p.playlistMenu, "Fade Length")->menu();
  EXPECT_EQ(texts(fade), (QStringList{"0s", "1s", "2s", "4s", "8s", "16s"}));
  EXPECT_TRUE(fade->actions()[0]->actionGroup()->isExclusive());
  EXPECT_TRUE(
      fade->styleSheet().contains("QMenu::indicator:exclusive:checked {image: "
                                  "url(:/sampler/checkbox_selected_settings.png);}"));
  EXPECT_EQ(
      texts(p.favoritesMenu),
      (QStringList{"Refresh Favorite Folder", "Rename Favorite Folder", "Delete Favorite Folder"}));
  EXPECT_EQ(texts(p.searchOptionsMenu),
            (QStringList{"&Title", "&Artist", "&File Name", "&Album", "&Genre", "&Year", "&BPM",
                         "&Comment", "&Album Artist", "&Track Number", "&Key"}));
  EXPECT_TRUE(p.searchOptionsMenu->styleSheet().contains("QMenu::indicator:non-exclusive:"));
  EXPECT_TRUE(p.trackMenu->styleSheet().endsWith("QMenu::item:disabled{color:gray;}"));
  EXPECT_TRUE(p.playlistMenu->styleSheet().endsWith("QMenu::item:disabled{background:gray;}"));
  // Any number of search fields at once; "8s" unchecks the length before.
  p.searchFieldActions[1]->trigger();
  p.searchFieldActions[2]->trigger();
  // Title was not triggered above, so it is checked from the start. trigger() toggles, so Artist
  // and File Name had to begin unchecked.
  EXPECT_TRUE(p.searchFieldActions[0]->isChecked());
  EXPECT_TRUE(p.searchFieldActions[1]->isChecked());
  EXPECT_TRUE(p.searchFieldActions[2]->isChecked());
  p.fadeLengthActions[4]->trigger();
  // checkedFade() stops at the first checked item, so a shorter length that stayed checked would
  // be returned in place of "8s".
  EXPECT_EQ(checkedFade(p), "8s");
}

TEST_F(BrowserViewTest, TrackMenuStateFollowsTheSourceAndTheRows) {
  db()->setWorkingPlaylist(1, {dj::test::makeTrack("/m/a.mp3")});
  // Gives the Playlists section a child to choose. The panel is built only afterwards, in
  // listTracks().
  ASSERT_FALSE(db()->exportPlaylist(PlaylistM3U, "Set", 1).isEmpty());
  const TrackList tracks = listTracks(3);
  const QModelIndex playlist = firstChild(section(PlaylistsCategory));
  ASSERT_EQ(playlist.data(BrowserModel::CategoryRole).toInt(), PlaylistFileCategory);
  const QModelIndex allSongs = firstChild(section(SoundLibrariesCategory));

  // No row: no menu.
  panel().trackTable->selectionModel()->clearSelection();
  panel().MenuTracklist(QPoint());
  EXPECT_TRUE(m_menus.empty());

  const QStringList everything = {"&File Infos",     "&Relocate", "BPM",
                                  "File Operations", "&Mix now",  "&Remove From Playlist"};
  const QStringList noMix = {"&File Infos", "&Relocate", "BPM", "File Operations"};
  // With one playlist row everything is offered. Two rows drop "&File Infos", the first entry,
  // which mid(1) cuts off. Under a sound library the last two items stay visible but are disabled.
  const struct {
    QModelIndex source;
    QList<int> rows;
    QStringList visible;
    QStringList enabled;
  } cases[] = {
      {playlist, {0}, everything, everything},
      {playlist, {0, 2}, everything.mid(1), everything.mid(1)},
      {allSongs, {1}, everything, noMix},
  };
  for (const auto& c : cases) {
    // The order matters: choosing a source can change the table's rows, and the rows must be in
    // place before they can be selected.
    chooseInTree(c.source);
    listTracks(3);  // the rows, whatever the source lists
    selectRows(c.rows);
    m_menus.clear();
    // Goes through the table's signal, so the connection to the menu is checked too; the call with
    // no row selected above went to MenuTracklist() directly.
    emit panel().trackTable->customContextMenuRequested(QPoint(5, 5));
    ASSERT_EQ(m_menus.size(), 1u);
    EXPECT_EQ(m_menus[0].menu, panel().trackMenu);
    EXPECT_EQ(m_menus[0].visible, c.visible);
    EXPECT_EQ(m_menus[0].enabled, c.enabled);
  }

  // The playlist-management button picks its menu by the source.
  const QString crate = homeDir() + "/crate";
  QDir().mkpath(crate);
  panel().treeView->browserModel()->addFavoriteFolder(crate);
  // The folder just added is the last row at the top level.
  const QModelIndex favourite =
      panel().treeView->model()->index(panel().treeView->model()->rowCount() - 1, 0);
  const struct {
    QModelIndex source;
    QMenu* menu;
  } buttons[] = {{playlist, panel().playlistMenu},
                 {favourite, panel().favoritesMenu},
                 {allSongs, nullptr},
                 {section(ExplorerCategory), nullptr}};
  // A source that is neither a playlist nor a favourite folder must show no menu at all, not an
  // empty one.
  for (const auto& b : buttons) {
    chooseInTree(b.source);
    m_menus.clear();
    panel().ShowFavPlaylistMenu();
    if (!b.menu) {
      EXPECT_TRUE(m_menus.empty());
      continue;
    }
    ASSERT_EQ(m_menus.size(), 1u);
    EXPECT_EQ(m_menus[0].menu, b.menu);
  }

  // A panel of channel 1 never offers mixing or removing.
  QWidget host;
  Panel deck(&host, "1;Arial;#000000");
  deck.trackTable->ReplaceTracks(tracks);
  ASSERT_TRUE(QTest::qWaitFor([&] { return deck.trackTable->model()->rowCount() == 3; }));
  deck.trackTable->selectRow(0);
  m_menus.clear();
  deck.MenuTracklist(QPoint());
  ASSERT_EQ(m_menus.size(), 1u);
  // Here the two items are hidden, whereas the main panel under a sound library only disables
  // them.
  EXPECT_EQ(m_menus[0].visible, noMix);
}

TEST_F(BrowserViewTest, SearchFieldsAndAutomixOptionsOutliveThePanel) {
  // Search fields: checked only by "1".
  const struct {
    QString stored;
    bool checked;
  } fields[] = {{"1", true}, {"true", false}, {"", false}, {"2", false}, {"0", false}};
  for (const auto& f : fields) {
    // The old panel goes before the value is set. Options it stored on its way out would otherwise
    // overwrite the value, and only a panel built afterwards can read it.
    rebuild();
    db()->setAdminValue("SEARCHBY&ARTIST", f.stored, "BROWSER");
    EXPECT_EQ(panel().searchFieldActions[1]->isChecked(), f.checked) << f.stored.toStdString();
  }
  panel().searchFieldActions[1]->setChecked(true);
  panel().searchFieldActions[0]->setChecked(false);
  panel().repeatAction->setChecked(true);
  panel().autoRemovePlayedAction->setChecked(true);
  rebuild();
  // Read while no panel exists, so this is what the old one left in the library. The key keeps the
  // & of the item's text: "&Artist" is stored under SEARCHBY&ARTIST.
  EXPECT_EQ(db()->getAdminValue("SEARCHBY&ARTIST"), "1");
  EXPECT_EQ(db()->getAdminValue("SEARCHBY&TITLE"), "0");
  // This call builds the new panel, which must take its state from the stored values. Title is off
  // now although it is on by default.
  EXPECT_FALSE(panel().searchFieldActions[0]->isChecked());
  EXPECT_TRUE(panel().searchFieldActions[1]->isChecked());
  EXPECT_TRUE(panel().repeatAction->isChecked());
  EXPECT_TRUE(panel().autoRemovePlayedAction->isChecked());

  // The fade length: the item of exactly that length; none for a length
  // the menu does not offer, and then nothing is written back.
  const struct {
    const char* stored;  // null: no row
    const char* checked;
    const char* after;
  } fades[] = {{"8s", "8s", "8s"},    {"16s", "16s", "16s"}, {"0s", "0s", "0s"},
               {nullptr, "0s", "0s"}, {"6s", "none", "6s"},  {"3s", "none", "3s"}};
  // Each case runs a whole life of a panel: store the value, build, look at the checked item,
  // destroy, read the value again. "6s" lies between the offered 4s and 8s: no item is checked,
  // and "6s" is still stored at the end. A missing row is taken as "0s" and stored as that.
  for (const auto& f : fades) {
    rebuild();
    if (f.stored)
      db()->setAdminValue("FADE LENGTH", f.stored, "BROWSER");
    else
      ASSERT_TRUE(dj::test::execOn(m_path, {"DELETE FROM tblAdmin WHERE key = 'FADE LENGTH'"}));
    EXPECT_EQ(checkedFade(panel()), f.checked) << (f.stored ? f.stored : "missing");
    rebuild();
    EXPECT_EQ(db()->getAdminValue("FADE LENGTH"), f.after) << (f.stored ? f.stored : "missing");
  }
}

// An import shows what it added: with All Songs on view, the tracks a
// folder import brings in join the table when its walk ends, without a
// click.
TEST_F(BrowserViewTest, AnImportShowsItsTracksInTheAllSongsTableWithoutAClick) {
  const QString before = homeDir() + "/held/known.wav";
  ASSERT_TRUE(dj::test::writeFile(before, dj::test::sineWav(440.0, 0.5)));
  db()->insertTrack(before, dj::test::makeTrack(before, "Known"));
  Panel& p = panel();
  dj::dbase::SearchTableModel* table = p.trackTable->trackModel();
  // Sorted, since the order of the rows does not matter here. The model belongs to the panel, so
  // the panel must not be rebuilt while this is in use.
  const auto fileNames = [table] {
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row)
      names << QFileInfo(table->trackAt(row)->absolutePath()).fileName();
    names.sort();
    return names;
  };
  const QModelIndex libraries = section(SoundLibrariesCategory);
  QModelIndex allSongs = firstChild(libraries);
  // firstChild() has opened the section; from there the rows are tried in turn until one has the
  // All Songs category. Past the last row the index is invalid, and the ASSERT ends the search.
  for (int row = 0; allSongs.data(BrowserModel::CategoryRole).toInt() != AllSongsCategory; ++row) {
    allSongs = libraries.model()->index(row, 0, libraries);
    ASSERT_TRUE(allSongs.isValid());
  }
  chooseInTree(allSongs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fileNames() == QStringList{"known.wav"}; }));

  const QString folder = homeDir() + "/import";
  // The tones are 220, 440 and 660. Tone 1 is made with the same arguments as known.wav, and both
  // have to be listed.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(dj::test::writeFile(folder + QString("/tone %1.wav").arg(i),
                                    dj::test::sineWav(220.0 * (i + 1), 0.5)));
  db()->scanFolders(folder, true);
  // The wait keeps events running, for up to 20 seconds, so the import can report back. Only the
  // full list of four names ends it early; a half-finished import does not.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return fileNames() == QStringList({"known.wav", "tone 0.wav", "tone 1.wav", "tone 2.wav"});
      },
      20000))
      << fileNames().join(", ").toStdString();
  // One known track and three imported ones, counted in the track model and again in the model the
  // table shows.
  EXPECT_EQ(table->rowCount(), 4);
  EXPECT_EQ(p.trackTable->model()->rowCount(), 4);
}

}  // namespace
