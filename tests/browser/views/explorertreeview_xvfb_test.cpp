// The library tree view on a real X display: row heights, items painted
// without a focus rectangle, "(Loading)" behind an item being listed, and
// the tree with its sections open, written to screenshots/.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "browser/views/explorertreeview.h"
#include "browser/views/nofocusdelegate.h"
#include "library/playlistpaths.h"
#include "library/yplaylistdatabase.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/screenshot.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::homeDir;
using dj::view::ExplorerTreeView;

namespace {

// A font whose metrics are `height` pixels high; an empty family when
// none of the sizes tried gives it.
QFont fontOfHeight(int height) {
  for (int px = 6; px <= 20; ++px) {
    QFont font("DejaVu Sans");
    font.setPixelSize(px);
    if (QFontMetrics(font).height() == height) return font;
  }
  return QFont(QString());
}

class TreeViewOnScreen : public dj::test::OpenLibraryTest {
 protected:
  void TearDown() override {
    m_view.reset();
    OpenLibraryTest::TearDown();
  }
  ExplorerTreeView& show(const QFont& font) {
    m_view = std::make_unique<ExplorerTreeView>(font, nullptr, 0);
    m_view->resize(260, 640);
    // The panel hands its palette on, with the skin's text colour.
    QPalette palette = m_view->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText})
      palette.setColor(role, QColor(0xe6, 0xe6, 0xe6));
    m_view->setPalette(palette);
    m_view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    return *m_view;
  }
  bool expandAndWait(const QModelIndex& index) {
    m_view->expand(index);
    BrowserTreeItem* node = m_view->browserModel()->itemFor(index);
    return QTest::qWaitFor([&] {
      m_view->browserModel()->rowCount(index);
      return node->populated && !node->loading;
    });
  }
  std::unique_ptr<ExplorerTreeView> m_view;
};

TEST_F(TreeViewOnScreen, RowsOfFixedHeightWithoutAFocusRectangle) {
  const QFont font = fontOfHeight(13);
  ASSERT_FALSE(font.family().isEmpty()) << "no DejaVu Sans size with 13 px metrics";
  ExplorerTreeView& view = show(font);
  EXPECT_EQ(view.delegate()->rowHeight, 16);
  for (int row = 0; row < 6; ++row)
    EXPECT_EQ(view.visualRect(view.rootIndexAt(row)).height(), 16) << row;

  // The same item painted with and without keyboard focus in the
  // application's style: the base delegate draws a focus frame, ours draws
  // the same pixels either way.
  const QModelIndex item = view.rootIndexAt(2);
  const auto paint = [&](const QStyledItemDelegate& delegate, bool focus) {
    QImage image(200, 16, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QStyleOptionViewItem option;
    option.palette = view.palette();
    option.rect = QRect(0, 0, 200, 16);
    option.font = font;
    option.state |= QStyle::State_Selected | QStyle::State_Enabled;
    if (focus) option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    option.widget = nullptr;
    QPainter painter(&image);
    delegate.paint(&painter, option, item);
    return image;
  };
  QStyledItemDelegate base;
  ASSERT_NE(paint(base, true), paint(base, false)) << "the style draws no focus frame here";
  EXPECT_EQ(paint(*view.delegate(), true), paint(*view.delegate(), false));
}

TEST_F(TreeViewOnScreen, LoadingMarkThenTheTreeWithItsSectionsOpen) {
  TrackPtr track = dj::test::makeTrack("/m/anna.mp3");
  track->setText(ColumnGenre, "House");
  track->setText(ColumnArtist, "Anna");
  db()->insertTrack("/m/anna.mp3", track);
  TrackPtr other = dj::test::makeTrack("/m/ben.mp3");
  other->setText(ColumnGenre, "Techno");
  other->setText(ColumnArtist, "Ben");
  db()->insertTrack("/m/ben.mp3", other);
  db()->setWorkingPlaylist(1, {track, other});
  db()->exportPlaylist(PlaylistM3U, "Warm Up", 1);
  db()->exportPlaylist(PlaylistM3U, "Peak Time", 1);
  const QString crates = homeDir() + "/Crates";
  for (const char* sub : {"Deep House", "Techno", "Vinyl Rips"}) QDir().mkpath(crates + "/" + sub);
  db()->addWatchedFolder(crates, "Crates");

  ExplorerTreeView& view = show(fontOfHeight(13));
  BrowserModel& model = *view.browserModel();
  const QModelIndex favourite = model.index(model.rowCount() - 1, 0);

  // Being listed when activated: "(Loading)" until its rows are in, then
  // it opens.
  BrowserTreeItem* item = model.itemFor(favourite);
  item->populate();
  ASSERT_TRUE(item->loading);
  view.activateItem(favourite);
  EXPECT_EQ(favourite.data().toString(), "Crates(Loading)");
  dj::test::saveScreenshot("library-tree-loading", view);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.isExpanded(favourite); }));
  EXPECT_EQ(favourite.data().toString(), "Crates");
  EXPECT_EQ(model.rowCount(favourite), 3);

  const QModelIndex library = model.sectionIndex(SoundLibrariesCategory);
  ASSERT_TRUE(expandAndWait(library));
  for (int row = 0; row < 2; ++row) ASSERT_TRUE(expandAndWait(model.index(row, 0, library)));
  for (CATEGORY section : {PlaylistsCategory, RecordingsCategory, HistoryCategory})
    ASSERT_TRUE(expandAndWait(model.sectionIndex(section)));
  view.SelectIndex(model.index(0, 0, model.sectionIndex(PlaylistsCategory)), false);
  QCoreApplication::processEvents();
  const QString path = dj::test::saveScreenshot("library-tree", view);
  EXPECT_FALSE(path.isEmpty());
}

}  // namespace
