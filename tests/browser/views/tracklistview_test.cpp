// The track table view on a real library file: the column layout kept in
// the library, the header menu, sorting, dragging rows out and dropping
// them back, keys, and the operations the library panel calls.
#include "browser/views/tracklistview.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <set>

#include "app/messageboxprovider.h"
#include "browser/models/browsertreeitem.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/trackheaderview.h"
#include "library/tracksearch.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::test::makeTrack;
using dj::test::rowsOf;
using dj::view::TrackListView;

namespace {

// The layout row of a column once the table's writes reached the file (the
// library writes them on a thread of its own).
bool writesLanded() {
  // qWaitFor keeps the event loop running while it polls and gives false when its default timeout
  // passes first, so a caller that goes on to edit the file itself has to assert the result.
  return QTest::qWaitFor(
      [] { return !dj::dbase::YPlaylistDatabase::instance()->hasQueuedWrites(); });
}

// The row is read straight from the database file, not through the library's objects, so the queue
// has to be empty first. A timeout is recorded as a failure, but the read still goes ahead.
QString layoutRow(int column) {
  EXPECT_TRUE(writesLanded());
  const QStringList rows =
      rowsOf(dj::dbase::YPlaylistDatabase::instance()->databaseName(),
             QString("SELECT keyval FROM tblAdmin WHERE key='SHOWCOL%1'").arg(column));
  return rows.value(0, "<none>");
}

// The base fixture opens the library, and each test builds its views on it with newView. A test
// can therefore destroy one view and build a second to see what the first left in the file.
class TrackTable : public dj::test::OpenLibraryTest {
 protected:
  std::unique_ptr<TrackListView> newView() {
    auto view = std::make_unique<TrackListView>(nullptr, 0, false);
    view->resize(900, 400);
    return view;
  }
  // Tracks "/music/tNN.mp3" titled in reverse order, in the library's
  // cache and shown in the view.
  TrackList showTracks(TrackListView& view, int count) {
    TrackList tracks;
    // With a count of 5, t00 gets "Title 05" and t04 gets "Title 01", so sorting by title
    // ascending exactly reverses the paths. Both numbers are padded to two digits, so they sort as
    // text in number order.
    for (int i = 0; i < count; ++i) {
      const QString path = QString("/music/t%1.mp3").arg(i, 2, 10, QChar('0'));
      TrackPtr track = makeTrack(path, QString("Title %1").arg(count - i, 2, 10, QChar('0')));
      db()->insertTrack(path, track);
      tracks << track;
    }
    view.trackModel()->setTracks(tracks, {PlaylistFileCategory, "/music/list.m3u"}, 0);
    return tracks;
  }
  // Reduces tracks to short names, "/music/t03.mp3" to "t03", so that whole orders can be compared
  // as string lists.
  static QStringList names(const TrackList& tracks) {
    QStringList out;
    for (const TrackPtr& t : tracks) out << QFileInfo(t->absolutePath()).baseName();
    return out;
  }
  static QStringList shown(const TrackListView& view) { return names(view.trackModel()->tracks()); }
  static QList<int> visibleInOrder(const TrackListView& view) {
    QList<int> columns;
    const QHeaderView* header = view.horizontalHeader();
    // Walks the positions on screen and maps each back to its column, so the result follows the
    // header's order and not the column numbers. Hidden sections still have a position and are
    // skipped here.
    for (int visual = 0; visual < header->count(); ++visual) {
      const int column = header->logicalIndex(visual);
      if (!header->isSectionHidden(column)) columns << column;
    }
    return columns;
  }
};

TEST_F(TrackTable, ANewLibraryShowsSevenColumnsAtAHundredPixels) {
  auto view = newView();
  const QList<int> expected{ColumnTitle, ColumnArtist, ColumnBpm,  ColumnLength,
                            ColumnGenre, ColumnMatch,  ColumnAlbum};
  EXPECT_EQ(visibleInOrder(*view), expected);
  for (const int column : expected) EXPECT_EQ(view->columnWidth(column), 100) << column;
  QList<int> identity;
  for (int c = 0; c < TrackColumnCount; ++c) identity << c;
  // Column c at place c for every column: no column of a new library has been moved, the hidden
  // ones included.
  EXPECT_EQ(db()->columnPositions(), identity);
  EXPECT_EQ(view->trackModel()->headerData(ColumnTitle, Qt::Horizontal).toString(), "TITLE");
  // Sound rows are not written again at the start.
  EXPECT_EQ(layoutRow(ColumnTitle), "1 1");
  // The header menu: every column by its title, checked when shown.
  const QList<QAction*> actions = view->headerMenu()->actions();
  // The lines below use column numbers as positions in this list, so its size must be asserted
  // before it is indexed.
  ASSERT_EQ(actions.size(), TrackColumnCount);
  EXPECT_EQ(actions[ColumnKey]->text(), "Key");
  EXPECT_FALSE(actions[ColumnKey]->isChecked());
  EXPECT_TRUE(actions[ColumnAlbum]->isChecked());
}

TEST_F(TrackTable, MovedResizedAndHiddenColumnsComeBack) {
  {
    auto view = newView();
    QHeaderView* header = view->horizontalHeader();
    // moveSection takes places, not columns, hence the visualIndex call. Place 0 belongs to the
    // hidden ColumnId, so place 1 is the first one seen.
    header->moveSection(header->visualIndex(ColumnAlbum), 1);  // Album first of the shown
    header->resizeSection(ColumnArtist, 140);
    view->showhidecolumn(ColumnKey);    // shown
    view->showhidecolumn(ColumnMatch);  // hidden
    // Genre moved, then hidden: it keeps the place it was moved to.
    header->moveSection(header->visualIndex(ColumnGenre), 2);
    view->showhidecolumn(ColumnGenre);
    // Hidden, place 2, width 100. The width is kept in the row although Qt reports a hidden
    // section's size as 0.
    EXPECT_EQ(layoutRow(ColumnGenre), QString("0 2 100"));
    EXPECT_EQ(layoutRow(ColumnArtist), QString("1 %1 140").arg(header->visualIndex(ColumnArtist)));
  }
  // The first view is gone by now, so this layout can only come from what was stored in the
  // library.
  auto view = newView();
  const QHeaderView* header = view->horizontalHeader();
  EXPECT_EQ(visibleInOrder(*view), (QList<int>{ColumnAlbum, ColumnTitle, ColumnArtist, ColumnBpm,
                                               ColumnLength, ColumnKey}));
  // A hidden section still has a place in the header. Genre has to be at 2 even though nothing is
  // seen there, or showing it again would put it somewhere else.
  EXPECT_EQ(header->visualIndex(ColumnGenre), 2);
  EXPECT_TRUE(header->isSectionHidden(ColumnGenre));
  EXPECT_TRUE(header->isSectionHidden(ColumnMatch));
  EXPECT_EQ(view->columnWidth(ColumnArtist), 140);
  EXPECT_EQ(view->columnWidth(ColumnKey), 100);
  for (int c = 0; c < TrackColumnCount; ++c)
    EXPECT_EQ(db()->columnPositions()[c], header->visualIndex(c)) << c;
  // A hidden column comes back at its width.
  {
    view->horizontalHeader()->resizeSection(ColumnKey, 77);
    view->showhidecolumn(ColumnKey);
    view->showhidecolumn(ColumnKey);
    EXPECT_EQ(view->columnWidth(ColumnKey), 77);
    // section(' ', 2) takes the text from the third word on, which is the width.
    EXPECT_EQ(layoutRow(ColumnKey).section(' ', 2), "77");
  }
}

TEST_F(TrackTable, TheLastShownColumnCannotBeHidden) {
  auto view = newView();
  for (const int column :
       {ColumnTitle, ColumnArtist, ColumnBpm, ColumnLength, ColumnGenre, ColumnMatch})
    view->showhidecolumn(column);
  // Six of the seven starting columns are hidden one after the other, which leaves Album alone.
  EXPECT_EQ(visibleInOrder(*view), QList<int>{ColumnAlbum});
  // From the header menu, as the user would: the menu comes up, Album is
  // unchecked, and it stays shown and checked.
  QPoint menuAt;
  // The answerer stands in for the user at the menu and returns the chosen action. It writes to
  // the local menuAt by reference, so it must not be called once this test has returned.
  dj::MessageBoxProvider::setMenuAnswerer([&](QMenu& menu, QPoint at) -> QAction* {
    menuAt = at;
    QAction* album = menu.actions()[ColumnAlbum];
    // No real click reaches the action, so its check mark is cleared by hand. The view then has to
    // set it again when it refuses to hide the column.
    album->setChecked(false);
    return album;
  });
  emit view->horizontalHeader()->customContextMenuRequested(QPoint(5, 5));
  dj::test::installBoxAnswerer();
  // The menu is placed relative to the mouse pointer, 10 pixels left and 100 up. The point (5, 5)
  // sent with the signal has no part in it.
  EXPECT_EQ(menuAt, QCursor::pos() + QPoint(-10, -100));
  EXPECT_EQ(visibleInOrder(*view), QList<int>{ColumnAlbum});
  EXPECT_TRUE(view->headerMenu()->actions()[ColumnAlbum]->isChecked());
  // Still only two words: the refused hiding did not write Album's row.
  EXPECT_EQ(layoutRow(ColumnAlbum), "1 8");
  // And a column chosen from the menu shows.
  dj::MessageBoxProvider::setMenuAnswerer(
      [](QMenu& menu, QPoint) -> QAction* { return menu.actions()[ColumnYear]; });
  emit view->horizontalHeader()->customContextMenuRequested(QPoint(5, 5));
  dj::test::installBoxAnswerer();
  EXPECT_EQ(visibleInOrder(*view), (QList<int>{ColumnAlbum, ColumnYear}));
  EXPECT_TRUE(view->headerMenu()->actions()[ColumnYear]->isChecked());
  // Shown at its own place, 23, with the starting width of 100. Unlike Album's row, this one was
  // written by the view and so has the third word.
  EXPECT_EQ(layoutRow(ColumnYear), "1 23 100");
}

TEST_F(TrackTable, BrokenLayoutRowsGiveEachColumnOnce) {
  // Each case edits the layout rows behind the library's back and then opens a view on the result.
  struct Case {
    const char* name;
    QStringList statements;
    QList<int> shownInOrder;  // empty: not checked
  };
  const QList<int> firstRun{ColumnTitle, ColumnArtist, ColumnBpm,  ColumnLength,
                            ColumnGenre, ColumnMatch,  ColumnAlbum};
  // A value that cannot be used falls back to the column's default. In "negative", place -7 leaves
  // the column where it was, and -1 as the first word counts as shown, so Bitrate appears. In
  // "huge", SHOWCOL0 asks for place 2147483647 but ColumnId still comes first, at its own place 0.
  // The last three cases leave the order open and rely on the general checks in the loop.
  const QList<Case> cases{
      {"missing rows", {"DELETE FROM tblAdmin WHERE key LIKE 'SHOWCOL%'"}, firstRun},
      {"empty rows", {"UPDATE tblAdmin SET keyval='' WHERE key LIKE 'SHOWCOL%'"}, firstRun},
      {"words", {"UPDATE tblAdmin SET keyval='a b c' WHERE key LIKE 'SHOWCOL%'"}, firstRun},
      {"negative",
       {"UPDATE tblAdmin SET keyval='1 -7 -100' WHERE key='SHOWCOL3'",
        "UPDATE tblAdmin SET keyval='-1 -1' WHERE key='SHOWCOL9'"},
       {ColumnTitle, ColumnArtist, ColumnBpm, ColumnLength, ColumnGenre, ColumnMatch, ColumnAlbum,
        ColumnBitrate}},
      {"huge",
       {"UPDATE tblAdmin SET keyval='1 99999999999 99999999' WHERE key='SHOWCOL2'",
        "UPDATE tblAdmin SET keyval='1 2147483647' WHERE key='SHOWCOL0'"},
       {ColumnId, ColumnTitle, ColumnArtist, ColumnBpm, ColumnLength, ColumnGenre, ColumnMatch,
        ColumnAlbum}},
      {"all at one place", {"UPDATE tblAdmin SET keyval='1 0 50' WHERE key LIKE 'SHOWCOL%'"}, {}},
      {"a swap half done", {"UPDATE tblAdmin SET keyval='1 1 100' WHERE key='SHOWCOL8'"}, {}},
      {"extra words", {"UPDATE tblAdmin SET keyval='1 5 100 7 7' WHERE key='SHOWCOL5'"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    // A write still queued from an earlier view could land after the statements below and replace
    // the broken rows, so the queue is emptied first.
    ASSERT_TRUE(writesLanded());
    ASSERT_TRUE(dj::test::execOn(m_path, c.statements, &error)) << error.toStdString();
    {
      auto view = newView();
      const QHeaderView* header = view->horizontalHeader();
      ASSERT_EQ(header->count(), TrackColumnCount);
      // Two columns sharing a place would collapse into one entry, so a full-sized set proves that
      // each place is used once. In "all at one place" every row asks for place 0 and the set must
      // still come out complete.
      std::set<int> places;
      for (int column = 0; column < TrackColumnCount; ++column) {
        places.insert(header->visualIndex(column));
        EXPECT_EQ(db()->columnPositions()[column], header->visualIndex(column));
        // A hidden section has size 0, so the hidden flag adds 1 for it. A shown section gets
        // nothing added and must have a real width.
        EXPECT_GT(
            view->horizontalHeader()->sectionSize(column) + int(header->isSectionHidden(column)),
            0);
      }
      EXPECT_EQ(places.size(), size_t(TrackColumnCount));
      // Whatever the rows say, at least one column has to stay visible.
      EXPECT_FALSE(visibleInOrder(*view).isEmpty());
      if (!c.shownInOrder.isEmpty()) {
        EXPECT_EQ(visibleInOrder(*view), c.shownInOrder);
      }
      for (int column = 0; column < TrackColumnCount; ++column)
        if (!header->isSectionHidden(column)) {
          // The "huge" case asks for a width of 99999999, so the view must cap what it reads.
          EXPECT_LE(view->columnWidth(column), 10000);
        }
    }
    // What the view wrote reads back as the same layout.
    QList<int> before = db()->columnPositions();
    // A second view reads the repaired rows. If it moved anything, the layout would drift a little
    // further at each start.
    auto again = newView();
    EXPECT_EQ(db()->columnPositions(), before);
    // Back to a new library's rows for the next case.
    again.reset();
    // Writes queued by the two views must be in the file before the rows are deleted, or they
    // would reappear in the next case.
    ASSERT_TRUE(writesLanded());
    ASSERT_TRUE(dj::test::execOn(m_path, {"DELETE FROM tblAdmin WHERE key LIKE 'SHOWCOL%'"}));
    db()->writeAdminDefaults();
  }
}

TEST_F(TrackTable, AHeaderClickSortsAndANewListClearsTheIndicator) {
  auto view = newView();
  view->show();
  showTracks(*view, 5);
  QHeaderView* header = view->horizontalHeader();
  QSignalSpy sorted(view->trackModel(), &SearchTableModel::sortFinished);
  // Ten pixels in from the section's left edge, clear of the border where a press would start a
  // resize instead of a sort.
  const QPoint title(header->sectionViewportPosition(ColumnTitle) + 10, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
  // The sort reports its end through the event loop, so the order can be read only after this
  // signal.
  ASSERT_TRUE(sorted.wait(10000));
  EXPECT_EQ(header->sortIndicatorSection(), ColumnTitle);
  EXPECT_EQ(shown(*view), (QStringList{"t04", "t03", "t02", "t01", "t00"}));
  // Again: the other way round, sorted once.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
  ASSERT_TRUE(sorted.wait(10000));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(shown(*view), (QStringList{"t00", "t01", "t02", "t03", "t04"}));
  // Gives a surplus sort time to show itself. Two clicks must have led to exactly two sorts.
  QTest::qWait(50);
  EXPECT_EQ(sorted.count(), 2);
  // Another list: no indicator; a search result keeps it.
  view->trackModel()->setTracks(view->trackModel()->tracks(), {FolderCategory, "/music"}, 0);
  // Minus one is Qt's value for no sorted section. The tracks passed are the ones already shown;
  // what differs is the source, a folder in place of the playlist.
  EXPECT_EQ(header->sortIndicatorSection(), -1);
}

TEST_F(TrackTable, DraggedRowsCarryTheirFilesAndThisView) {
  auto view = newView();
  showTracks(*view, 5);
  QAbstractItemModel* model = view->trackModel();
  // The rows are given out of order and one index is in column 4. The files must come in the order
  // given, 3, 1, 4, whatever column an index points at.
  std::unique_ptr<QMimeData> data(
      view->mimeDataForRows({model->index(3, 0), model->index(1, 4), model->index(4, 0)}));
  EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl::fromLocalFile("/music/t03.mp3"),
                                       QUrl::fromLocalFile("/music/t01.mp3"),
                                       QUrl::fromLocalFile("/music/t04.mp3")}));
  // The text is the file name of the first row given. Its title would be "Title 02".
  EXPECT_EQ(data->text(), "t03");
  // The id marks which view the rows came from. A drop compares like with like only if no two
  // views share one, which the next line checks.
  EXPECT_EQ(data->data(TrackListView::kRowsMimeType), view->viewId());
  EXPECT_NE(view->viewId(), newView()->viewId());

  // A left-button move past the start distance drags the selected rows;
  // with nothing selected nothing is dragged.
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  dj::test::clearAnsweredDrags();
  QWidget* viewport = view->viewport();
  const QPoint from = view->visualRect(model->index(1, ColumnTitle)).center();
  // Press, move, release. The move is built by hand so that it carries the left button as held,
  // and its 30 pixels are well past Qt's default start distance.
  const auto dragFrom = [&](QPoint start) {
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, start + QPoint(0, 30), viewport->mapToGlobal(start),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(0, 30));
  };
  // The move is sent without a press here, because a press on the row could select it and there
  // would then be something to drag.
  view->clearSelection();
  QMouseEvent move(QEvent::MouseMove, from + QPoint(0, 30), viewport->mapToGlobal(from),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  EXPECT_TRUE(dj::test::answeredDrags().isEmpty());
  view->selectRow(2);
  view->selectionModel()->select(model->index(1, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The drag starts on row 1, one of the two selected rows, and must carry both of them.
  dragFrom(from);
  const QList<dj::test::AnsweredDrag> drags = dj::test::answeredDrags();
  ASSERT_EQ(drags.size(), 1);
  EXPECT_EQ(drags[0].urls.size(), 2);
  EXPECT_TRUE(drags[0].formats.contains(TrackListView::kRowsMimeType));
  // Moving with the button held never extended the selection.
  EXPECT_EQ(view->selectedRowNumbers().size(), 2);
}

TEST_F(TrackTable, DroppedRowsMoveWithinTheList) {
  auto view = newView();
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  // In Fatal mode any breach of the model's contract during the moves below, such as a wrong row
  // count or a stale index, ends the run at once.
  QAbstractItemModelTester tester(view->trackModel(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  QAbstractItemModel* model = view->trackModel();
  const auto rowY = [&](int row) { return view->visualRect(model->index(row, 1)).center().y(); };
  // Delivers a drag of these rows of a list of six to y, as Qt would:
  // enter, move, drop. Returns whether the enter was taken.
  const auto drop = [&](QList<int> rows, int y, QMimeData* data = nullptr) {
    QModelIndexList indexes;
    for (const int row : rows) indexes << model->index(row, 0);
    // Takes ownership of data passed in, so a caller hands over a bare pointer and must not use or
    // delete it after the call.
    std::unique_ptr<QMimeData> own(data ? data : view->mimeDataForRows(indexes));
    const QPoint at(50, y);
    QDragEnterEvent enter(at, Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    // Qt sends no drop to a widget that refused the enter, so the helper stops here too. False
    // therefore means refused at either step.
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &dropped);
    return dropped.isAccepted();
  };
  struct Case {
    const char* name;
    QList<int> rows;
    int y;
    QStringList after;
  };
  // Rows are needed before their positions can be measured. Every case shows six rows again, so
  // these y values hold for all of them.
  showTracks(*view, 6);
  // Two row heights below the centre of the last row, where rowAt finds no row.
  const int below = rowY(5) + 2 * view->rowHeight(0);
  ASSERT_EQ(view->rowAt(below), -1);
  // A single row ends at the row number it was dropped on. Going down, t01 onto row 3 lands after
  // t03; going up, t04 onto row 1 lands before t01. Several rows stay together in the order they
  // were dragged: {0, 1} onto row 3 take rows 2 and 3, and {4, 0} below the end finish as t04,
  // t00.
  const QList<Case> cases{
      {"one onto row 0", {3}, rowY(0), {"t03", "t00", "t01", "t02", "t04", "t05"}},
      {"one down onto row 3", {1}, rowY(3), {"t00", "t02", "t03", "t01", "t04", "t05"}},
      {"one up onto row 1", {4}, rowY(1), {"t00", "t04", "t01", "t02", "t03", "t05"}},
      {"below the last row", {1}, below, {"t00", "t02", "t03", "t04", "t05", "t01"}},
      {"two down stay together", {0, 1}, rowY(3), {"t02", "t03", "t00", "t01", "t04", "t05"}},
      {"two below the last row", {4, 0}, below, {"t01", "t02", "t03", "t05", "t04", "t00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    showTracks(*view, 6);
    view->selectRow(c.rows.first());
    // The track is remembered by its path, which the model gives under this role, because its row
    // number changes with the move.
    const QString selected = view->selectedRows().value(0).data(Qt::UserRole + 1).toString();
    EXPECT_TRUE(drop(c.rows, c.y));
    EXPECT_EQ(shown(*view), c.after);
    // The library's own copy of the playlist must have the new order as well, not just the table.
    EXPECT_EQ(names(db()->workingPlaylist(0)), c.after);
    // The selection followed its track.
    EXPECT_EQ(view->selectedRows().value(0).data(Qt::UserRole + 1).toString(), selected);
  }

  // A track that left the list during the drag is skipped.
  {
    showTracks(*view, 6);
    // The data is made for t05 and t02 while both are listed. Row 5 then goes, and the drop must
    // still find t02 and move it alone to the top.
    QMimeData* data = view->mimeDataForRows({model->index(5, 0), model->index(2, 0)});
    view->trackModel()->removeTracks({5});
    EXPECT_TRUE(drop({}, rowY(0), data));
    EXPECT_EQ(shown(*view), (QStringList{"t02", "t00", "t01", "t03", "t04"}));
  }
  // Refused: during a search, rows of another view, files from elsewhere.
  const QStringList unchanged{"t00", "t01", "t02", "t03", "t04", "t05"};
  {
    showTracks(*view, 6);
    QSignalSpy found(view->trackModel(), &SearchTableModel::searchFinished);
    // Every title contains "Title", so the result holds all six rows and looks like the full list.
    // The refusal below comes from the search being active, not from missing rows.
    view->search("Title", SearchTitle);
    ASSERT_TRUE(found.wait(10000));
    EXPECT_FALSE(drop({1}, rowY(0)));
    EXPECT_EQ(shown(*view), unchanged);
    view->search(QString(), SearchTitle);
  }
  {
    // The other view lists the same six paths, so only its view id can tell its rows from this
    // view's own.
    auto other = newView();
    showTracks(*other, 6);
    showTracks(*view, 6);
    EXPECT_FALSE(drop({}, rowY(0), other->mimeDataForRows({model->index(4, 0)})));
    EXPECT_EQ(shown(*view), unchanged);
    // Carries a file that is in the list but not the rows format, so it does not count as a move
    // of this view's rows.
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile("/music/t04.mp3")});
    EXPECT_FALSE(drop({}, rowY(0), files));
    EXPECT_EQ(shown(*view), unchanged);
  }
}

TEST_F(TrackTable, KeysKeepThePositionAndReturnIsSwallowed) {
  auto view = newView();
  view->show();
  showTracks(*view, 12);
  QAbstractItemModel* model = view->trackModel();
  // Delete with nothing selected: nothing.
  QTest::keyClick(view.get(), Qt::Key_Delete);
  EXPECT_FALSE(view->currentSelectionIndex().isValid());
  view->selectRow(9);
  view->selectionModel()->select(model->index(7, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keyClick(view.get(), Qt::Key_Delete);
  // selectRow made row 9 the current index and the select call did not change that, yet the
  // position reported is row 7.
  EXPECT_EQ(view->currentSelectionIndex().row(), 7);
  EXPECT_EQ(view->selectedRowNumbers().size(), 2);
  EXPECT_EQ(model->rowCount(), 12);  // the view removes nothing itself
  // QAbstractItemView emits activated for Return on its own, so a count of zero shows that the
  // view keeps the key from it.
  QSignalSpy activated(view.get(), &QAbstractItemView::activated);
  QTest::keyClick(view.get(), Qt::Key_Return);
  EXPECT_EQ(activated.count(), 0);
  EXPECT_EQ(view->currentSelectionIndex().row(), 7);

  // The visible neighbour.
  view->setRowHidden(4, true);
  view->setRowHidden(5, true);
  struct Case {
    int row;
    bool up;
    int expected;
  };
  // Rows 4 and 5 are hidden, so down from 3 gives 6 and up from 6 gives 3. At either end the row
  // itself comes back. From the hidden row 4, down gives row 0 and up gives row 4 again.
  for (const Case& c : {Case{3, false, 6}, Case{6, true, 3}, Case{4, false, 0}, Case{4, true, 4},
                        Case{0, true, 0}, Case{11, false, 11}, Case{2, false, 3}})
    EXPECT_EQ(view->adjacentVisibleRow(c.row, c.up).row(), c.expected)
        << c.row << (c.up ? " up" : " down");
  EXPECT_EQ(view->visibleRows().size(), 10);
}

TEST_F(TrackTable, RemovingSelectedRowsAndDuplicates) {
  auto view = newView();
  QAbstractItemModelTester tester(view->trackModel(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  const TrackList tracks = showTracks(*view, 6);
  // Click order 4 then 1: both go.
  view->selectRow(4);
  view->selectionModel()->select(view->trackModel()->index(1, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Removing one row shifts those below it: with row 1 gone, the old row 4 is row 3. The result
  // shows that exactly t01 and t04 went, whatever the order of selection.
  view->removeSelectedTracks();
  EXPECT_EQ(shown(*view), (QStringList{"t00", "t02", "t03", "t05"}));

  // Repeats: the same record twice and a second record of one path; one
  // entry per path remains, the first, in order.
  TrackPtr twin = makeTrack(tracks[2]->absolutePath(), "Twin");
  // By path this reads t03, t02, t00, t02, t03, t05, t00. Keeping the first of each leaves t03,
  // t02, t00, t05.
  const TrackList repeated{tracks[3], tracks[2], tracks[0], twin, tracks[3], tracks[5], tracks[0]};
  view->trackModel()->setTracks(repeated, {PlaylistFileCategory, "/music/list.m3u"}, 0);
  view->removeDuplicates();
  EXPECT_EQ(shown(*view), (QStringList{"t03", "t02", "t00", "t05"}));
  // Compares the records themselves: the one kept for this path is the original, not the twin that
  // came later.
  EXPECT_EQ(view->trackModel()->tracks()[1], tracks[2]);
  EXPECT_EQ(names(db()->workingPlaylist(0)), shown(*view));
  // Nothing repeated: nothing changes.
  view->removeDuplicates();
  EXPECT_EQ(shown(*view), (QStringList{"t03", "t02", "t00", "t05"}));
  // Many scattered repeats go in one reset; during a search the result
  // loses its repeats too.
  TrackList many;
  // 300 rows over three tracks, so 297 of them have to go.
  for (int i = 0; i < 300; ++i) many << tracks[i % 3];
  view->trackModel()->setTracks(many, {PlaylistFileCategory, "/music/list.m3u"}, 0);
  view->removeDuplicates();
  EXPECT_EQ(shown(*view), (QStringList{"t00", "t01", "t02"}));
  view->trackModel()->setTracks(repeated, {PlaylistFileCategory, "/music/list.m3u"}, 0);
  QSignalSpy found(view->trackModel(), &SearchTableModel::searchFinished);
  view->search("T", SearchTitle);
  ASSERT_TRUE(found.wait(10000));
  // Every title starts with "T", "Twin" included, so the result begins with all seven entries,
  // repeats and all.
  ASSERT_EQ(view->trackModel()->rowCount(), 7);
  view->removeDuplicates();
  EXPECT_EQ(view->trackModel()->rowCount(), 4);
  EXPECT_EQ(shown(*view), (QStringList{"t03", "t02", "t00", "t05"}));
  view->search(QString(), SearchTitle);
  // Shuffled: the same tracks, the playlist told.
  view->shuffleTracks();
  QStringList after = shown(*view);
  // A shuffled order cannot be predicted, so the names are sorted and only the content is
  // compared: nothing lost, nothing added.
  after.sort();
  EXPECT_EQ(after, (QStringList{"t00", "t02", "t03", "t05"}));
}

TEST_F(TrackTable, ShowingSourcesByCategory) {
  auto view = newView();
  SearchTableModel* model = view->trackModel();
  QTemporaryDir folder;
  const QString playlist = folder.filePath("list.m3u");
  // A playlist with only its header line is enough, since the cases below check which source was
  // loaded and not its rows.
  ASSERT_TRUE(dj::test::writeFile(playlist, "#EXTM3U\n"));
  // Categories that keep the list, and sections that empty it.
  for (const int category :
       {int(DocumentsCategory), int(NoSourceCategory), int(RootCategory), 99}) {
    showTracks(*view, 3);
    view->showSource("/x", category, QVariant());
    EXPECT_EQ(model->rowCount(), 3) << category;
  }
  for (const int category :
       {HistoryCategory, ITunesCategory, PlaylistsCategory, GenreNodeCategory,
        SoundLibrariesCategory, RecordingsCategory, ArtistNodeCategory, ExplorerCategory}) {
    showTracks(*view, 3);
    // A name is set beforehand so that the check for an empty one shows that showSource cleared
    // it.
    db()->setCurrentCategoryName("something");
    view->showSource("/x", category, QVariant());
    EXPECT_EQ(model->rowCount(), 0) << category;
    EXPECT_EQ(db()->currentCategoryName(), "") << category;
  }
  // Every other category loads its source.
  struct Case {
    int category;
    QString path;
    // Not always the category asked for: Computer, Desktop, FavoriteFolder and Music all load as
    // FolderCategory, and Mix loads as RecordingsCategory.
    int loads;  // the source the list shows then
  };
  const QList<Case> cases{
      {ComputerCategory, folder.path(), FolderCategory},
      {DesktopCategory, folder.path(), FolderCategory},
      {FolderCategory, folder.path(), FolderCategory},
      {FavoriteFolderCategory, folder.path(), FolderCategory},
      {MusicCategory, folder.path(), FolderCategory},
      {ITunesPlaylistCategory, "", ITunesPlaylistCategory},
      {PlaylistFileCategory, playlist, PlaylistFileCategory},
      {MostPlayedCategory, "", MostPlayedCategory},
      {RecentlyAddedCategory, "", RecentlyAddedCategory},
      {GenreCategory, "House", GenreCategory},
      {HistoryGroupCategory, "Today", HistoryGroupCategory},
      {AllSongsCategory, "", AllSongsCategory},
      {AllSamplesCategory, "", AllSamplesCategory},
      {ArtistCategory, "Someone", ArtistCategory},
      {MixCategory, "", RecordingsCategory},
      {SamplesCategory, "", SamplesCategory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    // Each case starts from a playlist file as its source, so any other category found at the end
    // must come from the load.
    showTracks(*view, 3);
    // The load finishes through the event loop, so the source is read only once this signal has
    // arrived.
    QSignalSpy loaded(model, &SearchTableModel::updateTable);
    view->showSource(c.path, c.category, QVariant::fromValue(TrackList()));
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(model->source().category, c.loads);
  }
}

}  // namespace
