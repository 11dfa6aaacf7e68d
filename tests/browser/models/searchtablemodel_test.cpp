// The track table's model: cells, match score, sorting and search.
#include "browser/models/searchtablemodel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QSemaphore>
#include <QThreadPool>
#include <memory>
#include <numeric>
#include <set>

#include "app/appsettings.h"
#include "browser/models/trackitempainter.h"
#include "browser/models/trackmatch.h"
#include "browser/models/tracksort.h"
#include "library/coverimagemanager.h"
#include "library/tracksearch.h"
#include "library/workpool.h"
#include "tests/library/librarytestutil.h"

using namespace dj::dbase;
using dj::test::makeTrack;

namespace {

// Counts the covers asked for instead of asking the library.
class Model : public SearchTableModel {
 public:
  Model() : SearchTableModel(nullptr, 0) {}
  mutable int coversAsked = 0;

 protected:
  void askForCover(const TrackPtr&, int) const override { ++coversAsked; }
};

YPlaylistDatabase* library() { return YPlaylistDatabase::instance(); }

TrackPtr track(const QString& name, std::initializer_list<std::pair<TrackColumn, QString>> texts) {
  TrackPtr t = makeTrack("/music/" + name + ".mp3", name, "", "");
  for (const auto& [column, text] : texts) t->setText(column, text);
  return t;
}

void setStandardNotation(bool standard) {
  dj::app_settings::update([standard](dj::published_settings& s) {
    s.general_options.tonalityStandardNotation = standard;
  });
}

class TableModel : public ::testing::Test {
 protected:
  void SetUp() override {
    tester = std::make_unique<QAbstractItemModelTester>(
        &model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  // Tracks a case put in the library are not left for the next program's case.
  void TearDown() override { library()->unloadDatabase(nullptr, nullptr); }
  void show(const TrackList& tracks, int seconds = 0) {
    model.setTracks(tracks, {10, "/music"}, seconds);
  }
  QString cell(int row, int column, int role = Qt::DisplayRole) const {
    return model.data(model.index(row, column), role).toString();
  }
  QStringList titles() const {
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row) list << cell(row, ColumnTitle);
    return list;
  }
  QStringList titlesOf(const TrackList& tracks) const {
    QStringList list;
    for (const TrackPtr& t : tracks) list << t->title();
    return list;
  }
  void sort(int column, Qt::SortOrder order) {
    QSignalSpy done(&model, &SearchTableModel::sortFinished);
    model.sortTracks(column, order);
    ASSERT_TRUE(done.wait(10000)) << "column " << column;
  }
  void search(const QString& text, int fields) {
    QSignalSpy done(&model, &SearchTableModel::searchFinished);
    model.searchTracks(text, fields);
    ASSERT_TRUE(done.count() > 0 || done.wait(10000)) << text.left(20).toStdString();
  }

  Model model;
  std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(TableModel, DisplayValuesRolesHeaderAndFooter) {
  const QString huge(1 << 20, u'9');
  const struct {
    TrackColumn column;
    QString text;
    bool standard;
    QVariant shown;  // invalid: no value
  } cases[] = {
      {ColumnBpm, "0", true, ""},
      {ColumnBpm, "abc", true, ""},
      {ColumnBpm, "", true, ""},
      {ColumnBpm, "128", true, "128.00"},
      {ColumnLength, "215.9", true, "3:35"},
      {ColumnLength, "", true, ""},
      {ColumnLength, "1e300", true, "596523:14:07"},  // beyond int: the longest clock text
      {ColumnFileSize, "1024", true, "1024 bytes"},
      {ColumnFileSize, "1048577", true, "1.00MB"},
      {ColumnFileSize, "3221225472", true, "3.00GB"},
      {ColumnFileSize, "abc", true, "0 bytes"},
      {ColumnKey, "0", true, "A  Maj"},
      {ColumnKey, "0", false, "11B"},
      {ColumnKey, "23", false, "1A"},
      {ColumnKey, "-1", true, QVariant()},
      {ColumnKey, "24", true, QVariant()},
      {ColumnKey, "x", true, QVariant()},
      {ColumnKey, "", true, ""},
      {ColumnGenre, "House", true, "House"},
      {ColumnComment, huge, true, huge},
  };
  for (const auto& c : cases) {
    setStandardNotation(c.standard);
    show({track("t", {{c.column, c.text}})});
    const QVariant value = model.data(model.index(0, c.column), Qt::DisplayRole);
    EXPECT_EQ(value.isValid(), c.shown.isValid())
        << c.column << " " << c.text.left(10).toStdString();
    EXPECT_EQ(value.toString(), c.shown.toString())
        << c.column << " " << c.text.left(10).toStdString();
    EXPECT_EQ(model.data(model.index(0, c.column), Qt::EditRole), value);
  }

  TrackPtr played = track("played", {{ColumnRating, "4"}, {ColumnGenre, "Techno"}});
  played->played = true;
  library()->addGenreColor("Techno");
  TrackPtr plain = track("plain", {});
  show({played, plain});
  EXPECT_EQ(model.data(model.index(0, ColumnTitle), Qt::UserRole).value<TrackPtr>(), played);
  EXPECT_EQ(cell(0, 3, Qt::UserRole + 1), "/music/played.mp3");
  EXPECT_EQ(cell(0, 3, Qt::UserRole + 2), "/music/played.mp3");
  EXPECT_EQ(model.data(model.index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::yellow));
  EXPECT_FALSE(model.data(model.index(1, 1), Qt::ForegroundRole).isValid());
  EXPECT_EQ(model.data(model.index(0, 9), Qt::TextAlignmentRole).toInt(), 1);
  EXPECT_EQ(model.data(model.index(0, ColumnCoverimage), Qt::SizeHintRole).toInt(), 100);
  EXPECT_FALSE(model.data(model.index(0, ColumnTitle), Qt::SizeHintRole).isValid());
  const auto rating = model.data(model.index(0, ColumnRating)).value<TrackItemPainter>();
  EXPECT_EQ(rating.value(), 4);
  EXPECT_EQ(rating.maximum(), 5);
  const auto swatch =
      model.data(model.index(0, ColumnGenre), Qt::DecorationRole).value<TrackItemPainter>();
  EXPECT_EQ(swatch.colour(), library()->genreColor("Techno"));
  EXPECT_EQ(swatch.text(), "Techno");
  EXPECT_EQ(model.data(model.index(1, ColumnGenre), Qt::DecorationRole)
                .value<TrackItemPainter>()
                .colour(),
            QColor(Qt::transparent));
  EXPECT_FALSE(model.data(model.index(0, ColumnTitle), Qt::DecorationRole).isValid());
  EXPECT_FALSE(model.data(model.index(2, ColumnTitle)).isValid());  // no such row
  EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemFlags(39));

  // Section numbers until the column layout is known, then the titles.
  EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "4");
  for (int c = 0; c < TrackColumnCount; ++c) library()->appendColumnPosition(c);
  EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "BPM");
  EXPECT_EQ(model.headerData(20, Qt::Horizontal).toString(), "FILE SIZE");
  EXPECT_EQ(model.headerData(20, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 1);
  EXPECT_EQ(model.headerData(2, Qt::Vertical, Qt::ForegroundRole).value<QBrush>(),
            QBrush(Qt::white, Qt::SolidPattern));
  library()->clearColumnPositions();

  // Footers: the count and the whole length, nothing without a length.
  EXPECT_EQ(model.totalInfoText(), "");
  show({}, 500);
  EXPECT_EQ(model.totalInfoText(), "");
  TrackList twelve;
  for (int i = 0; i < 12; ++i) twelve << track(QString::number(i), {});
  show(twelve, 3725);
  EXPECT_EQ(model.totalInfoText(), "12 songs, 1:02:05");
  // The working list 0 is the shown list; null entries are dropped.
  show({played, TrackPtr(), plain});
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(library()->workingPlaylist(0), TrackList({played, plain}));
}

TEST_F(TableModel, RepaintNoticesAreOneDataChanged) {
  show({track("a", {}), track("b", {})});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
  model.refreshLayout();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, 0));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, TrackColumnCount - 1));
  EXPECT_EQ(layout.count(), 0);
}

TEST(MatchScore, TableOfPairs) {
  const struct {
    float refBpm;
    QString refGenre;
    int refKey;
    float bpm;
    QString genre;
    int key;
    int score;
  } cases[] = {
      {128, "", -1, 128, "", -1, 2},
      {128, "", -1, 96, "", -1, 1},
      {128, "", -1, 160, "", -1, 1},
      {128, "", -1, 95.9f, "", -1, 0},
      {128, "", -1, 160.1f, "", -1, 0},
      {0, "", -1, 0, "", -1, 0},  // two unanalysed tracks earn nothing
      {0, "", -1, 120, "", -1, 0},
      {128, "", -1, 0, "", -1, 0},
      {0, "Drum & Bass", -1, 0, "bass house", -1, 1},
      {0, "Drum & Bass", -1, 0, "Dnb", -1, 0},
      {0, "80s", -1, 0, "Glass", -1, 0},  // the lone "s" is no word
      {0, "80s", -1, 0, "80s Pop", -1, 1},
      {0, "Trance", -1, 0, "trance", -1, 1},
      {0, "", -1, 0, "", -1, 0},
      {0, "House", -1, 0, "", -1, 0},
      {0, "", 0, 0, "", 0, 2},
      {0, "", 0, 0, "", 5, 1},
      {0, "", 0, 0, "", 7, 1},
      {0, "", 0, 0, "", 14, 1},
      {0, "", 0, 0, "", 16, 1},
      {0, "", 0, 0, "", 21, 1},
      {0, "", 0, 0, "", 3, 0},
      {0, "", -1, 0, "", -1, 0},  // no key on either side
      {0, "", 0, 0, "", -1, 0},
      {128, "House", 0, 128, "House", 0, 5},
  };
  for (const auto& c : cases) {
    const MatchReference reference({c.refBpm, c.refGenre, c.refKey});
    EXPECT_EQ(matchScore(reference, {c.bpm, c.genre, c.key}), c.score)
        << c.refBpm << " " << c.refGenre.toStdString() << " " << c.refKey << " / " << c.bpm << " "
        << c.genre.toStdString() << " " << c.key;
  }
  EXPECT_EQ(matchPercentText(5), "100%");
  EXPECT_EQ(matchPercentText(0), "0%");
  EXPECT_EQ(matchPercentText(6), "");
}

TEST(MatchScore, KeyTableHoldsFifthNeighboursAndRelativeKeys) {
  for (int key = 0; key < 24; ++key) {
    const int major = key < 12 ? key : (key - 12 + 3) % 12;  // a minor key's relative major
    std::set<int> expected;
    for (const int m : {major, (major + 5) % 12, (major + 7) % 12}) {
      expected.insert(m);
      expected.insert(12 + (m + 9) % 12);
    }
    const auto& row = keyCompatibility()[size_t(key)];
    EXPECT_EQ(std::set<int>(row.begin(), row.end()), expected) << key;
    EXPECT_TRUE(expected.count(key)) << key;
  }
}

TEST_F(TableModel, MatchColumnScoresOncePerReference) {
  TrackPtr reference = track("ref", {{ColumnBpm, "128"}, {ColumnGenre, "House"}, {ColumnKey, "0"}});
  library()->insertTrack(reference->absolutePath(), reference);
  TrackPtr row = track("row", {{ColumnBpm, "128"}, {ColumnGenre, "House"}, {ColumnKey, "0"}});
  TrackPtr other = track("other", {{ColumnBpm, "100"}});
  show({row, other});
  EXPECT_EQ(cell(0, ColumnMatch), "0%");  // no reference: the record's own text
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.setMatchReference(reference->absolutePath());
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, ColumnMatch));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, ColumnMatch));
  EXPECT_EQ(cell(0, ColumnMatch), "100%");
  EXPECT_EQ(cell(1, ColumnMatch), "20%");
  // A second repaint reads the kept score: the record is not scored again.
  row->setText(ColumnBpm, "90");
  EXPECT_EQ(cell(0, ColumnMatch), "100%");
  EXPECT_TRUE(row->text(ColumnMatch).isEmpty());  // the record gains nothing
  model.setMatchReference("");
  EXPECT_EQ(model.matchReference(), reference->absolutePath());
  model.setMatchReference(reference->absolutePath());  // read again
  EXPECT_EQ(cell(0, ColumnMatch), "60%");
}

TEST_F(TableModel, SortTable) {
  const struct {
    int column;
    Qt::SortOrder order;
    std::initializer_list<std::pair<TrackColumn, const char*>> values;
    QStringList expected;  // by value; "" for the empty ones, in input order
  } cases[] = {
      {ColumnBpm,
       Qt::AscendingOrder,
       {{ColumnBpm, "120"}, {ColumnBpm, "0"}, {ColumnBpm, "95.5"}, {ColumnBpm, ""}},
       {"95.5", "120", "0", ""}},
      {ColumnBpm,
       Qt::DescendingOrder,
       {{ColumnBpm, "120"}, {ColumnBpm, "0"}, {ColumnBpm, "95.5"}, {ColumnBpm, ""}},
       {"120", "95.5", "0", ""}},
      {ColumnBpm,
       Qt::AscendingOrder,
       {{ColumnBpm, "nan"}, {ColumnBpm, "inf"}, {ColumnBpm, "1"}},
       {"1", "nan", "inf"}},
      // Key 0 is A major, not an empty key.
      {ColumnKey,
       Qt::AscendingOrder,
       {{ColumnKey, "5"}, {ColumnKey, ""}, {ColumnKey, "0"}, {ColumnKey, "24"}, {ColumnKey, "x"}},
       {"0", "5", "", "24", "x"}},
      // Sizes are 64-bit.
      {ColumnFileSize,
       Qt::AscendingOrder,
       {{ColumnFileSize, "3221225472"}, {ColumnFileSize, "0"}, {ColumnFileSize, "1024"}},
       {"1024", "3221225472", "0"}},
      {ColumnYear,
       Qt::DescendingOrder,
       {{ColumnYear, "1999"}, {ColumnYear, "2019"}, {ColumnYear, "99999999999"}},
       {"2019", "1999", "99999999999"}},
      {ColumnGenre,
       Qt::AscendingOrder,
       {{ColumnGenre, "techno"},
        {ColumnGenre, ""},
        {ColumnGenre, "House"},
        {ColumnGenre, "Ambient"}},
       {"Ambient", "House", "techno", ""}},
      {ColumnGenre,
       Qt::AscendingOrder,
       {{ColumnGenre, "\u00c9mile"}, {ColumnGenre, "\u00e9a"}, {ColumnGenre, "Eb"}},
       {"Eb", "\u00e9a", "\u00c9mile"}},
      {ColumnFileName,
       Qt::DescendingOrder,
       {{ColumnFileName, "b.mp3"}, {ColumnFileName, "A.mp3"}, {ColumnFileName, "c.mp3"}},
       {"c.mp3", "b.mp3", "A.mp3"}},
  };
  for (const auto& c : cases) {
    TrackList list;
    int n = 0;
    for (const auto& [column, value] : c.values) {
      TrackPtr t = track(QString("t%1").arg(n++), {});
      t->setText(column, value);
      list << t;
    }
    show(list);
    sort(c.column, c.order);
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
      shown << model.trackAt(row)->text(TrackColumn(c.column));
    EXPECT_EQ(shown, c.expected) << c.column;
    EXPECT_EQ(library()->workingPlaylist(0), model.tracks());
  }

  // Equal values keep the order of their records' addresses whatever the
  // input order; dates set nothing aside.
  TrackList equal = {track("x", {{ColumnGenre, "Same"}}), track("y", {{ColumnGenre, "same"}}),
                     track("z", {{ColumnGenre, "SAME"}})};
  TrackList byAddress = equal;
  std::sort(byAddress.begin(), byAddress.end(),
            [](const TrackPtr& a, const TrackPtr& b) { return a.get() < b.get(); });
  show({equal[2], equal[0], equal[1]});
  sort(ColumnGenre, Qt::AscendingOrder);
  EXPECT_EQ(model.tracks(), byAddress);
  equal[0]->fileDateTime = 5;
  show(equal);
  sort(ColumnFileDate, Qt::AscendingOrder);
  EXPECT_EQ(model.trackAt(2), equal[0]);
}

TEST_F(TableModel, SortScoresEveryRowAndCovers) {
  TrackPtr reference = track("ref", {{ColumnBpm, "128"}, {ColumnKey, "0"}});
  library()->insertTrack(reference->absolutePath(), reference);
  TrackList list = {track("none", {{ColumnBpm, "60"}}), track("two", {{ColumnBpm, "128"}}),
                    track("four", {{ColumnBpm, "128"}, {ColumnKey, "0"}}),
                    track("one", {{ColumnBpm, "100"}})};
  show(list);
  model.setMatchReference(reference->absolutePath());  // no cell painted yet
  sort(ColumnMatch, Qt::DescendingOrder);
  EXPECT_EQ(titles(), QStringList({"four", "two", "one", "none"}));

  // Covers: tracks with a cover by album, then the others.
  TrackList covered = {track("c1", {{ColumnAlbum, "B"}}), track("c2", {{ColumnAlbum, "A"}}),
                       track("c3", {{ColumnAlbum, "A"}})};
  QImage picture(10, 10, QImage::Format_RGB32);
  picture.fill(Qt::red);
  dj::CoverImageManager::instance()->addScaled(covered[0]->absolutePath(), QSize(100, 20), picture,
                                               false);
  dj::CoverImageManager::instance()->addScaled(covered[1]->absolutePath(), QSize(100, 20), picture,
                                               false);
  show(covered);
  sort(ColumnCoverimage, Qt::AscendingOrder);
  EXPECT_EQ(titles(), QStringList({"c2", "c1", "c3"}));
}

TEST_F(TableModel, SortRepeatsOnlyAfterANewListAndKeepsTheSelection) {
  TrackList list = {track("b", {}), track("c", {}), track("a", {})};
  show(list);
  QItemSelectionModel selection(&model);
  selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  sort(ColumnTitle, Qt::AscendingOrder);
  EXPECT_EQ(titles(), QStringList({"a", "b", "c"}));
  ASSERT_EQ(selection.selectedRows().size(), 1);
  EXPECT_EQ(selection.selectedRows()[0].row(), 2);  // "c" stays selected

  QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
  model.sortTracks(ColumnTitle, Qt::AscendingOrder);  // the same: nothing to do
  QThreadPool::globalInstance()->waitForDone();
  dj::dbase::libraryWorkPool()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(layout.count(), 0);
  show({list[1], list[0], list[2]});  // a new list forgets the sort
  EXPECT_EQ(model.sortColumn(), 0);
  sort(ColumnTitle, Qt::AscendingOrder);
  EXPECT_EQ(titles(), QStringList({"a", "b", "c"}));
  sort(ColumnTitle, Qt::DescendingOrder);
  EXPECT_EQ(titles(), QStringList({"c", "b", "a"}));
}

// A shuffle or a move puts the list in place when the model holds it alone
// and copies it when another holder shares it: either way the selection
// and the current index stay on their tracks.
TEST_F(TableModel, ReordersKeepTheSelectionAndCurrentIndexOnTheirTracks) {
  TrackList list;
  for (int i = 0; i < 40; ++i) list << track(QString("t%1").arg(i), {});
  list << list[3];  // one record on two rows, both selected
  const auto recordsAt = [this](const QModelIndexList& indexes) {
    std::multiset<const Track*> records;
    for (const QModelIndex& index : indexes) records.insert(model.trackAt(index.row()).get());
    return records;
  };
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "held alone");
    show(list);
    model.setShuffleSeed(11);
    QItemSelectionModel selection(&model);
    for (const int row : {3, 17, 40})
      selection.select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.setCurrentIndex(model.index(17, 2), QItemSelectionModel::NoUpdate);
    const auto selected = recordsAt(selection.selectedRows());
    const Track* current = list[17].get();
    const std::multiset<const Track*> all = recordsAt(model.match(
        model.index(0, 0), Qt::DisplayRole, QVariant(), -1, Qt::MatchWildcard | Qt::MatchWrap));
    // The first shuffle copies (the test's list shares the array); later
    // ones find the list held alone unless `shared` keeps a copy.
    for (int round = 0; round < 3; ++round) {
      const TrackList before = shared ? model.tracks() : TrackList();
      model.shuffleTracks();
      ASSERT_EQ(model.rowCount(), 41);
      EXPECT_EQ(recordsAt(model.match(model.index(0, 0), Qt::DisplayRole, QVariant(), -1,
                                      Qt::MatchWildcard | Qt::MatchWrap)),
                all);
      EXPECT_EQ(selection.selectedRows().size(), 3);
      EXPECT_EQ(recordsAt(selection.selectedRows()), selected) << round;
      EXPECT_EQ(model.trackAt(selection.currentIndex().row()).get(), current) << round;
      EXPECT_EQ(selection.currentIndex().column(), 2);
      EXPECT_EQ(library()->workingPlaylist(0), model.tracks());
    }
    // Moved to the top: the current track is row 0 and still current.
    ASSERT_TRUE(model.moveTracks({model.trackAt(selection.currentIndex().row())}, 0));
    EXPECT_EQ(selection.currentIndex().row(), 0);
    EXPECT_EQ(model.trackAt(0).get(), current);
    EXPECT_EQ(recordsAt(selection.selectedRows()), selected);
  }
  // The same seed gives the same order whether the list is shuffled in
  // place or copied.
  show(list);
  model.shuffleTracks();  // copied: the list is now the model's alone
  TrackList start;
  {
    const TrackList shown = model.tracks();
    start = TrackList(shown.cbegin(), shown.cend());
  }
  model.setShuffleSeed(3);
  model.shuffleTracks();  // in place
  const QStringList inPlace = titles();
  show(start);
  model.setShuffleSeed(3);
  model.shuffleTracks();  // copied: `start` shares the list
  EXPECT_EQ(titles(), inPlace);
}

// A long list another holder shares is copied in its shuffled order off the
// GUI thread: the order installed is the one shuffling in place gives, the
// selection stays on its tracks, and a change asked for before the copy
// comes sees the list in its new order.
TEST_F(TableModel, ALongSharedListIsShuffledOffTheGuiThread) {
  TrackList list;
  for (int i = 0; i < 4500; ++i) list << track(QString("t%1").arg(i), {});
  QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
  // The orders of one, then two shuffles with seed 5 of a list the model
  // holds alone: made in place, installed before the call returns.
  const auto inPlace = [&](int shuffles) {
    show(TrackList(list.cbegin(), list.cend()));
    dj::dbase::libraryWorkPool()->waitForDone();
    model.setShuffleSeed(5);
    for (int i = 0; i < shuffles; ++i) {
      layout.clear();
      model.shuffleTracks();
      EXPECT_EQ(layout.count(), 1);
    }
    return titles();
  };
  const QStringList once = inPlace(1), twice = inPlace(2);
  ASSERT_NE(once, titlesOf(list));
  ASSERT_NE(twice, once);
  const auto shuffleShared = [&](int shuffles) {
    show(list);  // the test's list shares the array
    model.setShuffleSeed(5);
    layout.clear();
    for (int i = 0; i < shuffles; ++i) model.shuffleTracks();
    EXPECT_EQ(layout.count(), 0);  // the copy is not made on this thread
    EXPECT_EQ(titles(), titlesOf(list));
  };

  for (const int shuffles : {1, 2}) {  // two in a row: one copy of both
    SCOPED_TRACE(shuffles);
    shuffleShared(shuffles);
    QItemSelectionModel selection(&model);
    for (const int row : {0, 17, 4499})
      selection.select(model.index(row, 0),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.setCurrentIndex(model.index(17, 2), QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(layout.wait(10000));
    EXPECT_EQ(titles(), shuffles == 1 ? once : twice);
    EXPECT_EQ(library()->workingPlaylist(0), model.tracks());
    std::set<const Track*> selected;
    for (const QModelIndex& index : selection.selectedRows())
      selected.insert(model.trackAt(index.row()).get());
    EXPECT_EQ(selected, (std::set<const Track*>{list[0].get(), list[17].get(), list[4499].get()}));
    EXPECT_EQ(model.trackAt(selection.currentIndex().row()), list[17]);
    EXPECT_EQ(selection.currentIndex().column(), 2);
    dj::dbase::libraryWorkPool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(layout.count(), 1);  // the copy superseded by the second is dropped
  }

  // Row 0 as shown when asked removed before the copy came: the order is
  // put in place first, and the copy coming later changes nothing.
  shuffleShared(1);
  model.removeTracks({0});
  QStringList expected = once;
  expected.removeOne("t0");
  EXPECT_EQ(titles(), expected);
  dj::dbase::libraryWorkPool()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(titles(), expected);
  EXPECT_EQ(titlesOf(library()->workingPlaylist(0)), expected);
  // A new list before the copy came: the shuffle is not installed over it.
  shuffleShared(1);
  show({track("other", {})});
  dj::dbase::libraryWorkPool()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(titles(), QStringList({"other"}));
}

TEST_F(TableModel, SortInFilteredModeSortsBothLists) {
  show({track("mix b", {}), track("other", {}), track("mix a", {}), track("another", {})});
  search("mix", SearchTitle);
  sort(ColumnTitle, Qt::AscendingOrder);
  EXPECT_EQ(titles(), QStringList({"mix a", "mix b"}));
  model.searchTracks("", SearchTitle);
  EXPECT_EQ(titles(), QStringList({"another", "mix a", "mix b", "other"}));
  EXPECT_EQ(titlesOf(library()->workingPlaylist(0)), titles());
}

TEST_F(TableModel, SearchTable) {
  show({track("first mix", {{ColumnLength, "100.5"}}), track("second", {{ColumnLength, "60"}}),
        track("third mix", {{ColumnLength, "200.7"}})},
       361);
  const struct {
    QString text;
    QStringList rows;
    QString footer;
  } cases[] = {
      {"mix", {"first mix", "third mix"}, "2 songs, 5:00"},  // truncated at each step
      {"nothing", {}, ""},
      {"(.*", {}, ""},  // literal
      {QString(10000, u'x'), {}, ""},
      {"SECOND", {"second"}, "1 songs, 1:00"},
  };
  for (const auto& c : cases) {
    search(c.text, SearchTitle | SearchArtist);
    EXPECT_TRUE(model.isFiltered());
    EXPECT_EQ(titles(), c.rows) << c.text.left(20).toStdString();
    EXPECT_EQ(model.totalInfoText(), c.footer) << c.text.left(20).toStdString();
  }
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  model.searchTracks("", SearchTitle);  // ends filtered mode at once
  EXPECT_EQ(reset.count(), 1);
  EXPECT_FALSE(model.isFiltered());
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.totalInfoText(), "3 songs, 6:01");
}

TEST_F(TableModel, QuickTypingInstallsOnlyTheLastSearch) {
  TrackList list;
  for (int i = 0; i < 2000; ++i) list << track(QString("song %1").arg(i), {});
  show(list);
  QSignalSpy finished(&model, &SearchTableModel::searchFinished);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  for (const char* text : {"s", "so", "son", "song", "song 1999"})
    model.searchTracks(text, SearchTitle);
  ASSERT_TRUE(finished.wait(10000));
  QThreadPool::globalInstance()->waitForDone();
  dj::dbase::libraryWorkPool()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(titles(), QStringList({"song 1999"}));
  EXPECT_EQ(model.searchText(), "song 1999");
}

// Qt's painting on the GUI thread splits a large fill or image conversion
// over Qt's global pool and waits for it: a search, its index and the
// release of a long list never take that pool's threads. With every one of
// them held, a search over a long list (in parts), a sort and the next
// list still finish.
TEST_F(TableModel, SearchesAndSortsLeaveQtsGlobalPoolToThePainting) {
  QThreadPool* global = QThreadPool::globalInstance();
  struct Hold {
    QSemaphore started, release;
    int count = 0;
    ~Hold() {
      release.release(count);
      QThreadPool::globalInstance()->waitForDone();  // none still reads the semaphores
    }
  } hold;
  hold.count = global->maxThreadCount();
  for (int i = 0; i < hold.count; ++i)
    global->start([&hold] {
      hold.started.release();
      hold.release.acquire();
    });
  ASSERT_TRUE(hold.started.tryAcquire(hold.count, 10000));

  TrackList list;
  for (int i = 0; i < 30000; ++i) list << track(QString("song %1").arg(i), {});
  show(list);
  search("song 2999", SearchTitle);
  EXPECT_EQ(model.rowCount(), 11);  // 2999 and 29990 .. 29999
  sort(ColumnTitle, Qt::DescendingOrder);
  EXPECT_EQ(cell(0, ColumnTitle), "song 29999");
  show({track("mix", {})});  // the long list let go of
  dj::dbase::libraryWorkPool()->waitForDone();
  EXPECT_EQ(global->activeThreadCount(), hold.count);
}

TEST_F(TableModel, ASearchOverAChangedListRunsAgain) {
  show({track("mix one", {})});
  QSignalSpy finished(&model, &SearchTableModel::searchFinished);
  model.searchTracks("mix", SearchTitle);
  show({track("mix two", {}), track("mix three", {})});  // before the result arrives
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_EQ(titles(), QStringList({"mix two", "mix three"}));
}

TEST_F(TableModel, CoverReportsAndRequests) {
  TrackList list;
  for (int i = 0; i < 100; ++i) list << track(QString("c%1").arg(i), {});
  show(list);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  emit library()->updateCoverForTrack("x", QSize(100, 20), 7);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(7, 12));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(7, 12));
  emit library()->updateCoverForTrack("x", QSize(20, 100), 7);
  emit library()->updateCoverForTrack("x", QSize(100, 20), "7");
  emit library()->updateCoverForTrack("x", QSize(100, 20), 100);
  EXPECT_EQ(changed.count(), 1);

  // A track without a cover is asked for once per shown list.
  EXPECT_FALSE(model.data(model.index(3, 12)).isValid());
  model.data(model.index(3, 12));
  EXPECT_EQ(model.coversAsked, 1);
  show(list);
  model.data(model.index(3, 12));
  EXPECT_EQ(model.coversAsked, 2);
}

// Texts that agree up to, across and beyond the ranking's four-character
// chunks, prefixes of each other, a NUL inside, folding beyond ASCII and
// surrogate pairs: the order is QString's over the case-folded texts, equal
// folded texts by record address.
TEST(TrackSort, TitlesSortAsTheirFoldedTexts) {
  const QStringList texts = {"abc",
                             "abcd",
                             "ABCD",
                             "abcde",
                             "abcdefgh",
                             "abcdefgi",
                             "abcdefghi",
                             "abcdefgh ",
                             QString("abc") + QChar(0) + "d",
                             QString("abc") + QChar(0),
                             "abcd\u0001",
                             "Stra\u00dfe",
                             "STRASSE",
                             "\u00c9mile",
                             "\u00e9a",
                             "Eb",
                             "\U0001F600x",
                             "\uFFFFx",
                             "\U0001F600",
                             "a long title shared by two tracks 1",
                             "a long title shared by two tracks 12",
                             "A LONG TITLE SHARED BY TWO TRACKS 1"};
  TrackList list;
  for (int i = 0; i < texts.size(); ++i) {
    TrackPtr t(new Track(false));
    t->setText(ColumnAbsolutePath, QString("/m/%1.mp3").arg(i));
    t->setText(ColumnTitle, texts[i]);
    list << t;
  }
  QVector<int> expected(texts.size());
  std::iota(expected.begin(), expected.end(), 0);
  std::sort(expected.begin(), expected.end(), [&](int a, int b) {
    const QString fa = texts[a].toCaseFolded(), fb = texts[b].toCaseFolded();
    if (fa != fb) return fa < fb;
    return list[a].get() < list[b].get();
  });
  EXPECT_EQ(sortedOrder(list, ColumnTitle, Qt::AscendingOrder, nullptr), expected);
}

// Many distinct titles: the order is the one a plain case-blind sort of
// the texts gives, empty titles set aside.
TEST(TrackSort, ManyTitlesSortLikeOneSort) {
  TrackList list;
  std::vector<std::pair<QString, int>> expected;
  for (int i = 0; i < 50000; ++i) {
    const int n = (i * 7919) % 50000;  // a shuffle of 0..49999
    QString title = n % 1000 == 0 ? QString() : QString("%1 Song %2").arg(n % 3 ? "a" : "B").arg(n);
    TrackPtr t(new Track(false));
    t->setText(ColumnAbsolutePath, QString("/m/%1.mp3").arg(i));
    t->setText(ColumnTitle, title);
    list << t;
    if (!title.isEmpty()) expected.emplace_back(title.toLower(), i);
  }
  std::sort(expected.begin(), expected.end());
  QVector<int> rows;
  for (const auto& [title, row] : expected) rows << row;
  const QVector<int> order = sortedOrder(list, ColumnTitle, Qt::AscendingOrder, nullptr);
  ASSERT_EQ(order.size(), list.size());
  EXPECT_EQ(order.mid(0, rows.size()), rows);
  for (int row : order.mid(rows.size())) EXPECT_TRUE(list[row]->title().isEmpty());
}

TEST_F(TableModel, OneGenreOnAHundredThousandRows) {
  TrackList list;
  for (int i = 0; i < 100000; ++i) {
    TrackPtr t(new Track(false));
    t->setText(ColumnAbsolutePath, QString("/m/%1.mp3").arg(i));
    t->setText(ColumnGenre, "House");
    t->setText(ColumnTitle, i % 2 ? "" : QString(200, u'x'));
    list << t;
  }
  show(list);
  sort(ColumnGenre, Qt::DescendingOrder);
  EXPECT_EQ(model.rowCount(), 100000);
  sort(ColumnTitle, Qt::AscendingOrder);
  EXPECT_TRUE(cell(99999, ColumnTitle).isEmpty());
  search("hous", SearchGenre);
  EXPECT_EQ(model.rowCount(), 100000);
}

}  // namespace
