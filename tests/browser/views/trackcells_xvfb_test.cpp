// The track table's painted cells on a real X window, grabbed and
// measured: row fills, the focused pane's gradient, dividers, selection,
// the header, the rating editor driven by the real pointer, and the
// double-click that loads a track.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "browser/models/browsertreeitem.h"
#include "browser/models/searchtablemodel.h"
#include "browser/models/trackitempainter.h"
#include "browser/views/trackheaderview.h"
#include "browser/views/trackitemdelegate.h"
#include "browser/views/trackitemeditor.h"
#include "browser/views/tracklistview.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/fitcheck.h"
#include "tests/support/screenshot.h"
#include "tests/support/xinput.h"

using namespace dj::dbase;
using dj::test::makeTrack;
using dj::view::TrackListView;

namespace {

constexpr int kWaitMs = 20000;
const QColor kDivider(0x69, 0x81, 0x98);
const QColor kHighlight(0x49, 0x9E, 0xB5);
const QColor kTableBackground(0x10, 0x20, 0x30);

const char* const kHeaderStyle =
    "QHeaderView{background: transparent;}QHeaderView::section {background-color: "
    "qlineargradient(x1:0,y1:1,x2:1,y2:1, stop:0 #499EB5, stop:1 #1C1A1E) "
    ";padding-right:4px;padding-left:4px;border-bottom:0px solid #000000;border-top:0px solid "
    "#000000;border-left:1px solid #000000;border-right: 1px solid #000000;  "
    "margin-top:0px;margin-left:2px;margin-right:2px;margin-bottom:0px;color:white;}";

std::string rgb(const QColor& c) {
  return QString("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// The library panel's look for its table, with a plain highlight colour
// the test can measure (the panel's is a gradient).
void styleLikeThePanel(TrackListView& view, const QBrush& highlight, const QColor& background) {
  QPalette colours = view.palette();
  colours.setBrush(QPalette::Text, Qt::white);
  colours.setBrush(QPalette::WindowText, Qt::white);
  colours.setBrush(QPalette::Window, Qt::black);
  colours.setBrush(QPalette::Highlight, highlight);
  colours.setBrush(QPalette::HighlightedText, Qt::white);
  for (const auto role : {QPalette::Midlight, QPalette::Dark, QPalette::Mid})
    colours.setBrush(role, Qt::transparent);
  view.setPalette(colours);
  view.horizontalHeader()->setPalette(colours);
  view.horizontalHeader()->setStyleSheet(QString::fromLatin1(kHeaderStyle));
  view.horizontalHeader()->setSectionsMovable(true);
  view.setStyleSheet(QString("QTableView {background:%1;}").arg(background.name()));
  view.setFont(QFont("Liberation Sans", 9));
}

class TrackCells : public dj::test::OpenLibraryTest {
 protected:
  void SetUp() override {
    OpenLibraryTest::SetUp();
    view = std::make_unique<TrackListView>(nullptr, 0, false);
    styleLikeThePanel(*view, kHighlight, Qt::black);
    view->resize(900, 760);
    static const char* const kGenres[] = {"House", "Techno", "Disco", "Drum & Bass", "Ambient"};
    static const char* const kArtists[] = {"Nadia Vale", "The Low Arcs", "Sunday Static",
                                           "Orbit Club", "Marlow"};
    for (int i = 0; i < 30; ++i) {
      const QString path = QString("/music/track%1.mp3").arg(i, 2, 10, QChar('0'));
      TrackPtr track = makeTrack(path, QString("Night Drive %1").arg(i + 1),
                                 QString::number(118 + i * 0.5), QString::number(180 + i * 7));
      track->setText(ColumnArtist, kArtists[i % 5]);
      track->setText(ColumnGenre, kGenres[i % 5]);
      track->setText(ColumnAlbum, QString("Album %1").arg(i / 4 + 1));
      track->setText(ColumnKey, QString::number((i * 7) % 24));
      track->setText(ColumnRating, QString::number(i % 6));
      db()->addGenreColor(kGenres[i % 5]);
      db()->insertTrack(path, track);
      tracks << track;
    }
    view->trackModel()->setTracks(tracks, {PlaylistFileCategory, "/music/set.m3u"}, 0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kWaitMs));
  }
  void TearDown() override {
    view.reset();
    OpenLibraryTest::TearDown();
  }
  QList<int> shownColumns() const {
    QList<int> columns;
    for (int column = 0; column < TrackColumnCount; ++column)
      if (!view->isColumnHidden(column)) columns << column;
    return columns;
  }
  QRect cell(int row, int column) const {
    return view->visualRect(view->trackModel()->index(row, column));
  }
  QImage cells() const {
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  std::unique_ptr<TrackListView> view;
  TrackList tracks;
};

TEST_F(TrackCells, RowsDividersAndSelection) {
  const int first = ColumnTitle, last = ColumnAlbum;  // the shown columns' ends
  view->selectRow(4);
  view->selectionModel()->select(view->trackModel()->index(7, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QImage image = cells();
  dj::test::saveScreenshot("track-cells-unfocused-pane", image);

  // Even rows black, odd rows the purple gradient from its first pixel to
  // the last of the last shown column.
  const QRect even = cell(2, first), odd = cell(3, first), oddEnd = cell(3, last);
  EXPECT_EQ(rgb(image.pixelColor(even.left(), even.top() + 1)), rgb(Qt::black));
  EXPECT_EQ(rgb(image.pixelColor(odd.left(), odd.top() + 1)), rgb(QColor(0x28, 0x23, 0x2A)));
  EXPECT_EQ(rgb(image.pixelColor(oddEnd.right(), oddEnd.top() + 1)), rgb(QColor(0x0F, 0x0D, 0x1E)));

  // A divider after every shown column but the last, down the empty part
  // below the rows too.
  for (const int column : shownColumns()) {
    const QRect r = cell(3, column);
    if (column == last)
      EXPECT_NE(rgb(image.pixelColor(r.right(), r.top() + 1)), rgb(kDivider));
    else
      EXPECT_EQ(rgb(image.pixelColor(r.right(), r.top() + 1)), rgb(kDivider)) << column;
  }
  const int belowRows = cell(29, first).bottom() + 10;
  ASSERT_LT(belowRows, image.height());
  EXPECT_EQ(rgb(image.pixelColor(cell(0, first).right(), belowRows)), rgb(kDivider));
  EXPECT_NE(rgb(image.pixelColor(cell(0, last).right(), belowRows)), rgb(kDivider));

  // Selected rows take the highlight, odd and even.
  for (const int row : {4, 7}) {
    const QRect r = cell(row, ColumnBpm);
    EXPECT_EQ(rgb(image.pixelColor(r.left() + 1, r.top() + 1)), rgb(kHighlight)) << row;
  }
  // No focus frame: a cell painted with the focus is the same cell.
  {
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.rect = QRect(0, 0, 120, view->rowHeight(9));
    option.state |= QStyle::State_Enabled | QStyle::State_Active;
    const QModelIndex artist = view->trackModel()->index(9, ColumnArtist);
    const auto painted = [&](QStyle::State extra) {
      QImage cellImage(option.rect.size(), QImage::Format_RGB32);
      cellImage.fill(Qt::darkGray);
      QPainter p(&cellImage);
      QStyleOptionViewItem withState(option);
      withState.state |= extra;
      view->trackDelegate()->paint(&p, withState, artist);
      return cellImage;
    };
    EXPECT_EQ(painted(QStyle::State_HasFocus), painted(QStyle::State_None));
    EXPECT_NE(painted(QStyle::State_Selected), painted(QStyle::State_None));
  }

  // The header: the same dividers, none after the last shown section.
  QHeaderView* header = view->horizontalHeader();
  const QImage top = header->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (const int column : shownColumns()) {
    const int right = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
    if (column == last)
      EXPECT_NE(rgb(top.pixelColor(right, header->height() / 2)), rgb(kDivider));
    else
      EXPECT_EQ(rgb(top.pixelColor(right, header->height() / 2)), rgb(kDivider)) << column;
  }

  // A moved column: the new rightmost one closes the table.
  header->moveSection(header->visualIndex(ColumnTitle), header->visualIndex(ColumnAlbum));
  const QImage moved = cells();
  const QRect title = cell(3, ColumnTitle), album = cell(3, ColumnAlbum);
  ASSERT_GT(title.left(), album.left());
  EXPECT_NE(rgb(moved.pixelColor(title.right(), title.top() + 1)), rgb(kDivider));
  EXPECT_EQ(rgb(moved.pixelColor(album.right(), album.top() + 1)), rgb(kDivider));
}

TEST_F(TrackCells, TheFocusedPaneTakesItsColour) {
  styleLikeThePanel(*view, kHighlight, kTableBackground);
  TrackItemDelegate* delegate = view->trackDelegate();
  delegate->setPaneColor("#6496C8", 0.15f);
  delegate->paneFocused = true;
  EXPECT_EQ(rgb(delegate->paneGradientStart()), rgb(QColor(115, 172, 230)));
  EXPECT_EQ(rgb(delegate->paneGradientEnd()), rgb(QColor(44, 63, 164)));
  view->viewport()->update();
  const QImage image = cells();
  dj::test::saveScreenshot("track-cells-focused-pane", image);
  const QRect odd = cell(5, ColumnTitle), oddEnd = cell(5, ColumnAlbum);
  EXPECT_EQ(rgb(image.pixelColor(odd.left(), odd.top() + 1)), rgb(QColor(115, 172, 230)));
  EXPECT_EQ(rgb(image.pixelColor(oddEnd.right(), oddEnd.top() + 1)), rgb(QColor(44, 63, 164)));
  // Even rows are left to the table's own background.
  const QRect even = cell(6, ColumnTitle);
  EXPECT_EQ(rgb(image.pixelColor(even.left(), even.top() + 1)), rgb(kTableBackground));

  // Black at the same factor: odd rows black to black. Channels that
  // lighten past 255 stop there, without a warning at each paint.
  delegate->setPaneColor("#000000", 0.15f);
  EXPECT_EQ(rgb(delegate->paneGradientStart()), rgb(Qt::black));
  EXPECT_EQ(rgb(delegate->paneGradientEnd()), rgb(Qt::black));
  static int warnings = 0;
  warnings = 0;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type == QtWarningMsg) ++warnings;
      });
  delegate->setPaneColor("#F0E0FF", 0.5f);
  view->viewport()->repaint();
  qInstallMessageHandler(previous);
  EXPECT_EQ(warnings, 0);
  EXPECT_EQ(rgb(delegate->paneGradientStart()), rgb(QColor(255, 255, 255)));
  EXPECT_EQ(rgb(delegate->paneGradientEnd()), rgb(QColor(98, 94, 182)));
  delegate->setPaneColor("no such colour", 0.15f);
  EXPECT_EQ(rgb(delegate->paneGradientStart()), rgb(Qt::black));
}

TEST(TrackItemEditor, TheMouseSetsStars) {
  TrackItemEditor editor(nullptr);
  editor.resize(100, 16);
  const auto moveTo = [&](int x) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 8), editor.mapToGlobal(QPointF(x, 8)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &move);
    return editor.painter.value();
  };
  // Stars are 16 pixels wide: x 0 clears, any x on a star counts it.
  struct Case {
    int x;
    int stars;
  };
  for (const Case& c : {Case{40, 3}, Case{0, 0}, Case{15, 1}, Case{16, 2}, Case{79, 5}, Case{80, 5},
                        Case{500, 5}, Case{1, 1}, Case{-3, 1}})
    EXPECT_EQ(moveTo(c.x), c.stars) << c.x;
  // A painter narrower than its stars has none to point at.
  QTemporaryDir dir;
  QImage(2, 2, QImage::Format_RGB32).save(dir.filePath("tiny.png"));
  editor.painter = TrackItemPainter(2, 5, 0, dir.filePath("tiny.png"), Qt::black, QString());
  EXPECT_EQ(moveTo(1), 2);
  EXPECT_EQ(moveTo(30), 2);
  // Only the Rating cell opens an editor.
  TrackItemDelegate delegate(nullptr, -1, Qt::transparent, 0, false);
  SearchTableModel model(nullptr, 0);
  model.setTracks({makeTrack("/music/a.mp3")}, {PlaylistFileCategory, "/l.m3u"}, 0);
  QWidget parent;
  for (int column = 0; column < TrackColumnCount; ++column) {
    std::unique_ptr<QWidget> opened(
        delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, column)));
    EXPECT_EQ(opened != nullptr, column == ColumnRating) << column;
  }
}

TEST_F(TrackCells, OneClickRatesTheTrackAndTheLibraryKeepsIt) {
  view->showhidecolumn(ColumnRating);
  const QModelIndex rating = view->trackModel()->index(3, ColumnRating);
  view->setCurrentIndex(rating);  // the Rating cell opens its editor
  auto* editor = view->findChild<TrackItemEditor*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->painter.value(), 3);  // the track's own rating

  dj::test::XInput input;
  ASSERT_TRUE(input.isOpen());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->geometry() == input.serverGeometry(view.get()); },
                              kWaitMs));
  const QPoint fourth = editor->mapToGlobal(QPoint(3 * 16 + 8, editor->height() / 2));
  input.moveTo(QPoint(1500, 900))
      .moveTo(fourth - QPoint(20, 0))
      .moveBy(QPoint(20, 0), 4)
      .waitUntil([&] { return editor->painter.value() == 4; });
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  dj::test::saveScreenshot("track-rating-editor", *view);
  input.press().release();
  ASSERT_TRUE(input.play()) << input.failure().toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return view->findChild<TrackItemEditor*>() == nullptr; }, kWaitMs));
  EXPECT_EQ(tracks[3]->text(ColumnRating), "4");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return dj::test::rowsOf(m_path,
                                "SELECT rating FROM tracks WHERE absolutepath = "
                                "'/music/track03.mp3'") == QStringList{"4"};
      },
      kWaitMs));
}

TEST_F(TrackCells, TheTableAsADjSeesIt) {
  QLinearGradient highlight(0, 0.5, 1, 0.5);
  highlight.setCoordinateMode(QGradient::StretchToDeviceMode);
  highlight.setColorAt(0, QColor("#499EB5"));
  highlight.setColorAt(1, QColor("#1C1A1E"));
  styleLikeThePanel(*view, QBrush(highlight), Qt::black);
  view->showhidecolumn(ColumnKey);
  view->showhidecolumn(ColumnRating);
  view->setMatchReference("/music/track04.mp3");
  view->selectRow(6);
  view->resize(1000, 560);
  EXPECT_FALSE(dj::test::saveScreenshot("track-table", *view).isEmpty());

  // What a DJ reads: the key and the rating now shown, the selected row's
  // title and key, each written in its cell (white text).
  EXPECT_FALSE(view->isColumnHidden(ColumnKey));
  EXPECT_FALSE(view->isColumnHidden(ColumnRating));
  EXPECT_TRUE(view->selectionModel()->isRowSelected(6, {}));
  const auto shown = [&](int row, int column) {
    return view->trackModel()->index(row, column).data().toString().toStdString();
  };
  EXPECT_EQ(shown(6, ColumnTitle), "Night Drive 7");
  EXPECT_EQ(shown(6, ColumnKey), "2A");
  const QImage image = cells();
  const auto whiteInk = [&](const QRect& rect) {
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) ink += qGray(image.pixel(x, y)) > 200;
    return ink;
  };
  for (const int column : {ColumnTitle, ColumnKey}) EXPECT_GT(whiteInk(cell(6, column)), 20) << column;
}

// A title longer than its column stays on its row's one line, shortened
// with an ellipsis, instead of wrapping into a second line the row cuts.
TEST_F(TrackCells, ALongTitleStaysOnItsLine) {
  tracks[1]->setText(ColumnTitle, "Slow Burner (Extended Mix With A Very Long Title)");
  view->trackModel()->setTracks(tracks, {PlaylistFileCategory, "/music/set.m3u"}, 0);
  view->setColumnWidth(ColumnTitle, 120);
  QCoreApplication::processEvents();
  EXPECT_FALSE(dj::test::saveScreenshot("track-table-long-title", *view).isEmpty());
  const QStringList found = dj::test::FitCheck().walk(view.get());
  EXPECT_TRUE(found.isEmpty()) << found.join("\n").toStdString();
}

// A double-click by the real pointer loads the track its first click was
// on, though the list changed between the clicks (a search's results or a
// list read again came in): Qt hands over no press for the second click,
// and the row under the pointer then holds another track, or none.
TEST_F(TrackCells, ADoubleClickLoadsTheTrackPressedThoughTheListChangesBetweenTheClicks) {
  QStringList loaded;
  QObject::connect(
      view.get(), &QAbstractItemView::doubleClicked, view.get(), [&](const QModelIndex& index) {
        loaded
            << QString("row %1 %2").arg(index.row()).arg(index.data(Qt::UserRole + 1).toString());
      });
  QObject::connect(view.get(), &TrackListView::unlistedTrackDoubleClicked, view.get(),
                   [&](const QString& path) { loaded << "unlisted " + path; });
  dj::test::XInput input;
  ASSERT_TRUE(input.isOpen());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->geometry() == input.serverGeometry(view.get()); },
                              kWaitMs));
  const QPoint sixth = view->viewport()->mapToGlobal(cell(5, ColumnTitle).center());
  const QString pressed = "/music/track05.mp3";
  struct Case {
    const char* name;
    TrackList between;  // the list in place by the second click; empty: unchanged
    QString expected;
  };
  const Case cases[] = {
      {"the list unchanged", {}, "row 5 " + pressed},
      {"two rows above it gone", tracks.mid(2), "row 3 " + pressed},
      {"a search found it alone", {tracks[5]}, "row 0 " + pressed},
      {"a search that does not find it", tracks.mid(0, 3), "unlisted " + pressed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->trackModel()->setTracks(tracks, {PlaylistFileCategory, "/music/set.m3u"}, 0);
    loaded.clear();
    input.moveTo(sixth).press().release().waitUntil([&] {
      if (!c.between.isEmpty())
        view->trackModel()->setTracks(c.between, {PlaylistFileCategory, "/music/set.m3u"}, 0);
      return true;
    });
    input.press().release().waitUntil([&] { return !loaded.isEmpty(); });
    ASSERT_TRUE(input.play(kWaitMs)) << input.failure().toStdString();
    EXPECT_EQ(loaded, QStringList{c.expected});
  }
  EXPECT_FALSE(dj::test::saveScreenshot("track-table-double-click-after-search", *view).isEmpty());
}

}  // namespace
