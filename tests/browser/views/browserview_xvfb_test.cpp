// The library panel on a real X display: the header gradients, the focused
// pane painted in the highlight colour after a real click, the widths of the
// button bar and the right pane, and the panel with a folder listed and a
// row selected, written to screenshots/library-panel.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QThreadPool>

#include "app/appsettings.h"
#include "browser/models/browsermodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/tracklistview.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/screenshot.h"
#include "tests/support/testenv.h"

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

}  // namespace
