// The library panel on a real X display: the header gradients, the focused
// pane painted in the highlight colour after a real click, the widths of the
// button bar and the right pane, the panel with a folder listed and a row
// selected (screenshots/library-panel.png), and the tree's import menu opened
// by a real right-click, read off the screen and used
// (screenshots/library-import-menu*.png), and double-clicks on rows with
// searches typed between (screenshots/library-panel-double-click-searched.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "browser/models/browsermodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/tracklistview.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/contrast.h"
#include "tests/support/screenshot.h"
#include "tests/support/testenv.h"
#include "tests/support/windowmanager.h"
#include "tests/support/xinput.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::view::browser_view;
using dj::view::ExplorerTreeView;

namespace {

class Panel : public browser_view {
 public:
  using browser_view::browser_view;
  using browser_view::buttonBar;
  using browser_view::rightPane;
  using browser_view::searchEdit;
  using browser_view::searchLabel;
  using browser_view::trackTable;
  using browser_view::treeHeaderLabel;
  using browser_view::treeView;
};

// How far apart two colours are, channel by channel.
int distance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// The strongest contrast between a menu item's text and its background, as
// the screen shows the item: the background taken where the item starts,
// left of its text, the text anywhere in the item's left half (a selected
// item's gradient lightens towards the right).
double itemContrast(const QImage& menuOnScreen, const QRect& item) {
  const QColor background = menuOnScreen.pixelColor(item.left() + 2, item.center().y());
  return dj::test::strongestContrast(
      menuOnScreen, QRect(item.topLeft(), QSize(item.width() / 2, item.height())), background);
}

class PanelOnScreen : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    dj::app_settings::update([](dj::published_settings& s) {
      s.browser_options = cfg_browser();
      s.browser_options.writeTags = true;
      s.browser_options.highlightColor = "#1F1F1F";
      s.browser_options.colorIntensity = 0.15f;
    });
  }
  void TearDown() override {
    dj::test::installBoxAnswerer();
    m_window.reset();
    QThreadPool::globalInstance()->waitForDone();
    dj::dbase::libraryWorkPool()->waitForDone();
    OpenLibraryTest::TearDown();
  }
  Panel& show() {
    m_window = std::make_unique<QWidget>();
    m_window->setFont(QFont("DejaVu Sans", 8));
    auto* panel = new Panel(m_window.get(), "default;Arial,8,-1,5,50,0,0,0,0,0;#000000");
    panel->setGeometry(0, 0, 1000, 320);
    m_window->resize(1000, 320);
    m_window->show();
    m_window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    return *panel;
  }
  // The screen's pixel at a point of a widget.
  QColor screenAt(QWidget* widget, QPoint point) {
    return dj::test::onScreen(widget).pixelColor(point);
  }
  std::unique_ptr<QWidget> m_window;
};

TEST_F(PanelOnScreen, GradientsFocusColoursAndWidths) {
  Panel& panel = show();
  QLabel* label = panel.searchLabel;
  const QImage search = dj::test::onScreen(label);
  // Inside the label's margins (4 px each side), at mid height.
  const int y = search.height() / 2;
  EXPECT_LE(distance(search.pixelColor(5, y), QColor("#499EB5")), 12);
  EXPECT_LE(distance(search.pixelColor(search.width() - 6, y), QColor("#1C1A1E")), 12);
  const QImage folders = dj::test::onScreen(panel.treeHeaderLabel);
  EXPECT_LE(distance(folders.pixelColor(4, 3), QColor("#499EB5")), 12);
  EXPECT_LE(distance(folders.pixelColor(folders.width() - 5, 3), QColor("#1C1A1E")), 12);

  // The focused pane's background is the highlight colour.
  const QColor highlight("#1F1F1F");
  QWidget* treeArea = panel.treeView->viewport();
  const QPoint emptyTree(treeArea->width() - 4, treeArea->height() - 4);
  EXPECT_LE(distance(screenAt(treeArea, emptyTree), highlight), 2);
  QWidget* tableArea = panel.trackTable->viewport();
  const QPoint emptyTable(tableArea->width() - 4, tableArea->height() - 4);
  EXPECT_LE(distance(screenAt(tableArea, emptyTable), Qt::black), 2);
  QTest::mouseClick(tableArea, Qt::LeftButton, {}, emptyTable);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return distance(screenAt(tableArea, emptyTable), highlight) <= 2 &&
           distance(screenAt(treeArea, emptyTree), Qt::black) <= 2;
  }));

  EXPECT_EQ(panel.buttonBar->width(), 45);
  EXPECT_GE(panel.rightPane->width(), 150);
}

TEST_F(PanelOnScreen, PanelWithAFolderListedAndARowSelected) {
  const QString folder = homeDir() + "/crate";
  QDir().mkpath(folder);
  TrackList tracks;
  const char* const titles[] = {"Morning Tide", "Night Drive", "Slow Burn", "Low Sun"};
  for (int i = 0; i < 4; ++i) {
    const QString path = folder + QString("/%1.mp3").arg(i + 1);
    dj::test::writeFile(path, "x");
    TrackPtr track = dj::test::makeTrack(path, titles[i], QString::number(118 + i));
    track->setText(ColumnArtist, "Orla");
    db()->insertTrack(path, track);
    tracks << track;
  }
  db()->addWatchedFolder(folder, "Crate");
  Panel& panel = show();
  panel.trackTable->ReplaceTracks(tracks);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.trackTable->model()->rowCount() == 4; }));
  ExplorerTreeView* tree = panel.treeView;
  const QModelIndex favourite = tree->model()->index(tree->model()->rowCount() - 1, 0);
  ASSERT_EQ(favourite.data(BrowserModel::CategoryRole).toInt(), FavoriteFolderCategory);
  tree->selectionModel()->setCurrentIndex(favourite, QItemSelectionModel::ClearAndSelect);
  panel.trackTable->selectRow(1);
  QCoreApplication::processEvents();
  const QString path = dj::test::saveScreenshot("library-panel", dj::test::onScreen(&panel));
  EXPECT_FALSE(path.isEmpty());
}

// The import menu as a DJ meets it: a real right-click on a folder under
// "My Music" and on "My Music" itself, inside the panel, each menu read back
// from the screen before any item is touched. Every item's text stands out
// from its background; the chosen item imports the music folder.
TEST_F(PanelOnScreen, ImportMenuReadableAsDrawnAndMyMusicImports) {
  dj::test::WindowManager manager;
  QString why;
  ASSERT_TRUE(manager.start(&why)) << why.toStdString();
  dj::test::XInput input;
  ASSERT_TRUE(input.isOpen());
  const QString music = homeDir() + "/Music";
  const QString loose = music + "/loose.mp3";
  const QString inFolder = music + "/First Mix/one.mp3";
  ASSERT_TRUE(dj::test::writeFile(loose, "x"));
  ASSERT_TRUE(dj::test::writeFile(inFolder, "x"));
  // Menus run for real here.
  dj::MessageBoxProvider::setMenuAnswerer({});

  Panel& panel = show();
  ExplorerTreeView* tree = panel.treeView;
  BrowserModel& model = *tree->browserModel();
  const auto expandAndWait = [&](const QModelIndex& index) {
    tree->expand(index);
    BrowserTreeItem* node = model.itemFor(index);
    return QTest::qWaitFor([&] {
      model.rowCount(index);
      return node->populated && !node->loading;
    });
  };
  const auto childNamed = [&](const QModelIndex& parent, const QString& name) {
    for (int row = 0; row < model.rowCount(parent); ++row)
      if (model.index(row, 0, parent).data().toString() == name) return model.index(row, 0, parent);
    return QModelIndex();
  };
  const QModelIndex explorer = model.sectionIndex(ExplorerCategory);
  ASSERT_TRUE(expandAndWait(explorer));
  const QPersistentModelIndex myMusic(childNamed(explorer, "My Music"));
  ASSERT_TRUE(myMusic.isValid());
  ASSERT_TRUE(expandAndWait(myMusic));
  const QPersistentModelIndex firstMix(childNamed(myMusic, "First Mix"));
  ASSERT_TRUE(firstMix.isValid());

  struct Seen {
    QStringList texts;
    std::vector<double> contrasts;
  };
  // Right-clicks the item, waits until the menu the screen shows is the
  // one the menu paints, keeps it, then presses the keys.
  const auto openMenu = [&](const QModelIndex& item, const QString& name, const QStringList& keys) {
    Seen seen;
    std::string state;
    // A menu still open once every step had its time is closed, so that
    // the steps' wait ends and the failure shows.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    guard.start(45000);
    tree->scrollTo(item);
    const QPoint at = tree->viewport()->mapToGlobal(tree->visualRect(item).center());
    input.moveTo(at).press(Qt::RightButton).release(Qt::RightButton).waitUntil([&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      state = menu ? "a menu not shown yet" : "no menu";
      if (!menu || !menu->windowHandle() || !menu->windowHandle()->isExposed()) return false;
      state = "the screen not yet showing the menu as it paints itself";
      const QImage drawn = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QImage shown = menu->screen()
                               ->grabWindow(0, menu->x(), menu->y(), menu->width(), menu->height())
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
      if (shown != drawn) return false;
      dj::test::saveScreenshot(name, shown);
      dj::test::saveScreenScreenshot(name + "-screen");
      for (QAction* action : menu->actions()) {
        seen.texts << action->text();
        seen.contrasts.push_back(itemContrast(shown, menu->actionGeometry(action)));
      }
      return true;
    });
    for (const QString& key : keys) input.keyClick(key);
    EXPECT_TRUE(input.play(30000)) << input.failure().toStdString() << ": " << state;
    return seen;
  };

  const QStringList items{"Import to Song Library", "Import to Library and Analyze"};
  const Seen folderMenu = openMenu(firstMix, "library-import-menu", {"Escape"});
  EXPECT_EQ(folderMenu.texts, items);
  for (size_t i = 0; i < folderMenu.contrasts.size(); ++i)
    EXPECT_GE(folderMenu.contrasts[i], 4.5) << folderMenu.texts.value(int(i)).toStdString();
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));

  // "My Music": the first item, chosen from the keyboard, imports the
  // tracks kept in it and in its folders.
  const Seen musicMenu = openMenu(myMusic, "library-import-menu-my-music", {"Down", "Return"});
  EXPECT_EQ(musicMenu.texts, items);
  for (size_t i = 0; i < musicMenu.contrasts.size(); ++i)
    EXPECT_GE(musicMenu.contrasts[i], 4.5) << musicMenu.texts.value(int(i)).toStdString();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return db()->getTrack(loose) && db()->getTrack(inFolder); }, 60000));
}

// The DJ's double-clicks on the real pointer, a title typed into the search
// box before some, as on a busy machine: the library's workers hand the
// search's results over only after the first click. Every double-click
// sends one load, of the track its first click was on, whether the results
// moved that track, left it alone in the list, or left it out.
TEST_F(PanelOnScreen, EveryDoubleClickLoadsTheTrackPressedThoughSearchResultsComeBetween) {
  const char* const titles[] = {"Alpha", "Bravo",   "Charlie", "Delta",
                                "Echo",  "Foxtrot", "Golf",    "Hotel"};
  TrackList tracks;
  for (int i = 0; i < 8; ++i) {
    const QString path = homeDir() + QString("/crate/%1.mp3").arg(titles[i]);
    dj::test::writeFile(path, "x");
    TrackPtr track = dj::test::makeTrack(path, titles[i]);
    db()->insertTrack(path, track);
    tracks << track;
  }
  Panel& panel = show();
  panel.trackTable->ReplaceTracks(tracks);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.trackTable->model()->rowCount() == 8; }));
  QSignalSpy sent(&panel, &browser_view::do_action);
  const auto loads = [&] {
    QStringList out;
    for (const QList<QVariant>& call : sent) {
      const auto action = call[0].value<dj::UIActionEnum>();
      if (action != dj::UI_load && action != dj::UI_browser_error) continue;
      out << QFileInfo(call[2].value<dj::control_value>().text).baseName();
    }
    return out;
  };
  dj::test::XInput input;
  ASSERT_TRUE(input.isOpen());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return m_window->geometry() == input.serverGeometry(m_window.get()); }));
  // The searches wait behind a task that holds the library's only worker.
  QThreadPool* workers = dj::dbase::libraryWorkPool();
  const int threads = workers->maxThreadCount();
  QSemaphore busy;
  const auto restore = qScopeGuard([&] {
    busy.release(8);
    workers->waitForDone();
    workers->setMaxThreadCount(threads);
  });
  workers->waitForDone();
  workers->setMaxThreadCount(1);

  struct Round {
    const char* typed;  // into the search box before the double-click; "-" clears it
    int row;            // the row double-clicked, as the list stood
    int rowsAfter;      // the rows once the search's results are in
    const char* loaded;
  } rounds[] = {
      {"", 2, 8, "Charlie"},
      {"echo", 4, 1, "Echo"},  // the results hold it alone, at the top
      {"-", 6, 8, "Golf"},     // the search cleared at once
      {"e", 7, 4, "Hotel"},    // Charlie, Delta, Echo, Hotel: it moved up
      {"-", 1, 8, "Bravo"},
      {"o", 4, 5, "Echo"},     // Bravo, Echo, Foxtrot, Golf, Hotel
      {"lf", 0, 1, "Alpha"},   // "Golf" only: Alpha left out
  };
  const QPoint searchBox = panel.searchEdit->mapToGlobal(panel.searchEdit->rect().center());
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.typed);
    sent.clear();
    const QString typed = QString::fromLatin1(round.typed);
    const bool searching = !typed.isEmpty() && typed != "-";
    if (searching) workers->start([&busy] { busy.acquire(); });
    if (!typed.isEmpty()) {
      input.moveTo(searchBox).press().release().keyClick("Ctrl+a").keyClick("BackSpace");
      if (searching) {
        QStringList keys;
        for (const QChar c : typed) keys << QString(c);
        input.keyClicks(keys);
      }
      input.waitUntil([&] { return panel.searchEdit->text() == (searching ? typed : QString()); });
      ASSERT_TRUE(input.play()) << input.failure().toStdString();
    }
    // The row as the list stands now, a search's results still to come.
    QTableView* table = panel.trackTable;
    const QPoint row = table->viewport()->mapToGlobal(
        table->visualRect(table->model()->index(round.row, ColumnTitle)).center());
    bool released = false;
    input.moveTo(row).press().release().waitUntil([&] {
      // The results come between the clicks.
      if (searching && !std::exchange(released, true)) busy.release();
      return table->model()->rowCount() == round.rowsAfter;
    });
    input.press().release().waitUntil([&] { return !loads().isEmpty(); });
    ASSERT_TRUE(input.play()) << input.failure().toStdString();
    EXPECT_EQ(loads(), QStringList{round.loaded});
  }
  EXPECT_FALSE(
      dj::test::saveScreenshot("library-panel-double-click-searched", dj::test::onScreen(&panel))
          .isEmpty());
}

}  // namespace
