// The library panel and the engine, offscreen over a real library file: the
// load rule, the actions other panels and views broadcast, the re-analysis
// queue against a stand-in analysis thread, the engine's state values and
// the browsing they carry, showing a source from the tree, and a row dragged
// onto a deck's drop zone.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUuid>
#include <memory>

#include "app/appsettings.h"
#include "audio/deck/bassdetectbpmthread.h"
#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "browser/models/browsermodel.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/iconbutton.h"
#include "browser/views/tracklistview.h"
#include "library/workpool.h"
#include "library/yplaylistdatabase.h"
#include "skin/controls/catalogue/dropzones.h"
#include "skin/model/viewhub.h"
#include "tests/library/librarytestutil.h"
#include "tests/support/testenv.h"

using namespace dj::dbase;
using dj::control_value;
using dj::test::homeDir;
using dj::view::browser_view;

namespace {

class EnginePanel : public browser_view {
 public:
  using browser_view::automixRunning;
  using browser_view::browser_view;
  using browser_view::clearPlayedButton;
  using browser_view::coverLabel;
  using browser_view::createPlaylistButton;
  using browser_view::deck1Playing;
  using browser_view::deck2Playing;
  using browser_view::fadeLengthActions;
  using browser_view::favoriteButton;
  using browser_view::HighlightFocusedPane;
  using browser_view::playlistMenuButton;
  using browser_view::repeatAction;
  using browser_view::searchEdit;
  using browser_view::startAutomixAction;
  using browser_view::stopAnalyzeButton;
  using browser_view::trackTable;
  using browser_view::treeHasFocus;
  using browser_view::treeView;
};

class EngineHub : public dj::view::view_hub {
 public:
  EngineHub() { setObjectName("resizable_skin"); }
};

void setEngineLearnMode(bool on) {
  dj::app_settings::update([on](dj::published_settings& s) { s.learn_mode = on; });
}

// One action as sent: name, channel, text.
struct Sent {
  dj::UIActionEnum action;
  int channel;
  control_value value;
};

// The actions sent, without the footer texts and loading messages the table
// announces as its rows come in.
QList<Sent> actions(QSignalSpy& spy) {
  QList<Sent> list;
  for (const QList<QVariant>& call : spy) {
    const auto action = call[0].value<dj::UIActionEnum>();
    if (action == dj::UI_browser_displayTracks_number_duration || action == dj::UI_loading_files)
      continue;
    list << Sent{action, call[1].toInt(), call[2].value<control_value>()};
  }
  spy.clear();
  return list;
}

// Takes its requests as the real analysis does and analyses nothing: each
// is noted with whether any other request was in its hands by then, and
// reported done.
class FakeAnalysis : public dj::audio::BassDetectBPMThread {
 public:
  using BassDetectBPMThread::BassDetectBPMThread;
  ~FakeAnalysis() override { stop(); }
  QStringList taken() {
    QMutexLocker lock(&m_lock);
    return m_taken;
  }

 protected:
  void run() override {
    dj::audio::AnalyzeRequest request;
    while (!abort && takeRequest(&request)) {
      requestDone(request.path);
      {
        QMutexLocker lock(&m_lock);
        m_taken << QFileInfo(request.path).fileName() + (hasRequests() ? " with others" : " alone");
      }
      dj::AudioAnalyzeData data;
      data.status = 2;
      data.path = request.path;
      emit analyze_message(dj::AUDIO_ANALYSIS_PROGRESS, request.id, QVariant::fromValue(data));
    }
  }

 private:
  QMutex m_lock;
  QStringList m_taken;
};

class BrowserEngineTest : public dj::test::OpenLibraryTest {
 protected:
  void TearDown() override {
    m_panel.reset();
    m_hub.reset();
    setEngineLearnMode(false);
    db()->setAnalysisThreadFactory({});
    QThreadPool::globalInstance()->waitForDone();
    dj::dbase::libraryWorkPool()->waitForDone();
    OpenLibraryTest::TearDown();
  }

  EnginePanel& panel(const QString& definition = "default;Arial,8,-1,5,50,0,0,0,0,0;#000000") {
    if (!m_panel) {
      m_hub = std::make_unique<EngineHub>();
      m_panel.reset(new EnginePanel(m_hub.get(), definition));
      m_hub->setCentralWidget(m_panel.get());
      m_hub->resize(900, 300);
    }
    return *m_panel;
  }

  // Tracks t0.. in the table, each a file on disk.
  TrackList listTracks(int count) {
    TrackList tracks;
    for (int i = 0; i < count; ++i) {
      const QString path = homeDir() + QString("/engine/t%1.mp3").arg(i);
      dj::test::writeFile(path, "x");
      TrackPtr track = dj::test::makeTrack(path, QString("Track %1").arg(i));
      db()->insertTrack(path, track);
      tracks << track;
    }
    panel().trackTable->ReplaceTracks(tracks);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel().trackTable->model()->rowCount() == count; }));
    return tracks;
  }
  QModelIndex row(int r) { return panel().trackTable->model()->index(r, 0); }
  void selectRows(const QList<int>& rows) {
    QItemSelectionModel* selection = panel().trackTable->selectionModel();
    selection->clearSelection();
    for (int r : rows)
      selection->select(row(r), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QList<int> selectedRows() {
    QList<int> rows;
    for (const QModelIndex& index : panel().trackTable->selectedRows()) rows << index.row();
    return rows;
  }
  void state(dj::AUDIOEnum value, int ch, const QVariant& payload) {
    panel().received_audio_property_changed(value, ch, payload);
  }

  std::unique_ptr<EngineHub> m_hub;
  std::unique_ptr<EnginePanel> m_panel;
};

TEST_F(BrowserEngineTest, TheLoadRule) {
  TrackList tracks = listTracks(3);
  EnginePanel& p = panel();
  QSignalSpy sent(&p, &browser_view::do_action);
  QSignalSpy errors(&p, &browser_view::send_error);
  const QString t0 = tracks[0]->absolutePath();

  // A deleted file: the message on channel 0, no load.
  QFile::remove(tracks[1]->absolutePath());
  p.LoadFile(row(1));
  QList<Sent> out = actions(sent);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].action, dj::UI_browser_error);
  EXPECT_EQ(out[0].channel, 0);
  EXPECT_EQ(out[0].value.text,
            "File " + tracks[1]->absolutePath() + " does not exist. Please relocate.");

  // Deck 1 paused, deck 2 playing: the load goes, with the panel's id.
  state(dj::AUDIO_PLAYING, 1, 0);
  state(dj::AUDIO_PLAYING, 2, 0);
  state(dj::AUDIO_PAUSED, 1, 0);
  p.LoadFile(row(0));
  out = actions(sent);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].action, dj::UI_load);
  EXPECT_EQ(out[0].channel, 0);
  EXPECT_EQ(out[0].value.text, t0);
  EXPECT_EQ(out[0].value.kind, dj::CV_auto);
  EXPECT_EQ(out[0].value.payload.toString(), p.panel_id());
  EXPECT_TRUE(errors.isEmpty());

  // Both decks playing: the error, in learn mode too; a missing file is
  // still told first.
  state(dj::AUDIO_PLAYING, 1, 0);
  QSignalSpy learned(&dj::app_settings::instance(), &dj::app_settings::control_learned);
  for (bool learn : {false, true}) {
    setEngineLearnMode(learn);
    p.LoadFile(row(0));
    ASSERT_EQ(errors.size(), 1) << learn;
    EXPECT_EQ(errors[0][0].value<dj::DJErrorEnum>(), dj::DJErrorEnum(8));
    EXPECT_EQ(errors[0][1].toInt(), 0);
    EXPECT_EQ(
        errors[0][2].value<dj::UIDJError>(),
        (dj::UIDJError{8, "All decks are playing. Stop one deck to load a new Track!", 95, 0}));
    errors.clear();
    EXPECT_TRUE(actions(sent).isEmpty());
    EXPECT_TRUE(learned.isEmpty());
  }
  setEngineLearnMode(false);
  p.LoadFile(row(1));
  EXPECT_EQ(actions(sent).value(0).action, dj::UI_browser_error);
  EXPECT_TRUE(errors.isEmpty());

  // Learn mode: the load is learned, nothing is loaded.
  state(dj::AUDIO_PAUSED, 2, 0);
  setEngineLearnMode(true);
  p.LoadFile(row(2));
  EXPECT_TRUE(actions(sent).isEmpty());
  ASSERT_EQ(learned.size(), 1);
  EXPECT_EQ(learned[0][0].value<dj::UIActionEnum>(), dj::UI_load);
  EXPECT_EQ(learned[0][1].toInt(), 0);
  EXPECT_EQ(learned[0][2].value<control_value>().text, tracks[2]->absolutePath());
  EXPECT_EQ(learned[0][2].value<control_value>().payload.toString(), p.panel_id());
  setEngineLearnMode(false);

  // A path with a line break: loaded as it is when that file exists, and
  // the file before the break is not loaded in its place.
  const QString broken = homeDir() + "/engine/two\nlines.mp3";
  dj::test::writeFile(broken, "x");
  for (const QString& path : {broken, t0 + "\n"}) {
    db()->insertTrack(path, dj::test::makeTrack(path));
    p.trackTable->ReplaceTracks({db()->getTrack(path)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(0).data(Qt::UserRole + 1).toString() == path; }));
    p.LoadFile(row(0));
    out = actions(sent);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].action, path == broken ? dj::UI_load : dj::UI_browser_error);
    EXPECT_EQ(out[0].value.text.contains(path), true);
  }
  // No index, nothing.
  p.LoadFile(QModelIndex());
  EXPECT_TRUE(actions(sent).isEmpty());
}

// A playlist file the tree left as it was: the reason on the status line.
TEST_F(BrowserEngineTest, APlaylistLeftAsItWasIsToldOnTheStatusLine) {
  EnginePanel& p = panel();
  QSignalSpy sent(&p, &browser_view::do_action);
  emit p.treeView->browserModel()->playlistNotChanged("Playlist x.m3u was not changed: why.");
  const QList<Sent> out = actions(sent);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].action, dj::UI_browser_error);
  EXPECT_EQ(out[0].value.text, "Playlist x.m3u was not changed: why.");
}

TEST_F(BrowserEngineTest, ActionsOfOtherPanels) {
  listTracks(2);
  EnginePanel& p = panel();
  SearchTableModel* model = p.trackTable->trackModel();
  const QString other = QUuid::createUuid().toString();
  const auto checkedFade = [&] {
    QString text = "none";
    for (const QAction* a : p.fadeLengthActions)
      if (a->isChecked()) text = a->text();
    return text;
  };
  const auto receive = [&](dj::UIActionEnum action, const QString& text, const QVariant& payload,
                           bool valid = false, int kind = dj::CV_auto, bool temporary = false) {
    control_value v;
    v.kind = kind;
    v.text = text;
    v.payload = payload;
    v.valid = valid;
    v.temporary = temporary;
    p.received_ui_action(action, 3, v);
  };

  p.fadeLengthActions[5]->setChecked(true);
  p.repeatAction->setChecked(true);
  receive(dj::UI_browser_updateview, p.panel_id(), "4s");  // its own: nothing
  EXPECT_EQ(checkedFade(), "16s");
  receive(dj::UI_browser_updateview, other, "4s");
  EXPECT_EQ(checkedFade(), "4s");
  receive(dj::UI_browser_updateview, other, "3s");  // no such item
  EXPECT_EQ(checkedFade(), "4s");
  receive(dj::UI_browser_updateview, p.panel_id(), QVariant(), false);
  EXPECT_TRUE(p.repeatAction->isChecked());
  receive(dj::UI_browser_updateview, "", QVariant(), false);
  EXPECT_FALSE(p.repeatAction->isChecked());
  receive(dj::UI_browser_updateview, other, QVariant(), true);
  EXPECT_TRUE(p.repeatAction->isChecked());

  // The match reference: edit_bpm always, the others with a text value only.
  const QString t1 = model->trackAt(1)->absolutePath();
  receive(dj::UI_double_bpm, t1, QVariant(), false, dj::CV_auto);
  EXPECT_EQ(model->matchReference(), "");
  receive(dj::UI_divide_bpm, t1, QVariant(), false, dj::CV_string);
  EXPECT_EQ(model->matchReference(), t1);
  const QString t0 = model->trackAt(0)->absolutePath();
  receive(dj::UI_edit_bpm, t0, QVariant(), false, dj::CV_set);
  EXPECT_EQ(model->matchReference(), t0);
  QSignalSpy repaint(model, &QAbstractItemModel::dataChanged);
  receive(dj::UI_update_all_tracks_tables, "", QVariant());
  receive(dj::UI_show_panel, "", QVariant());
  EXPECT_EQ(repaint.size(), 2);

  // Favourite edits: with no text (a key or a controller binding) or this
  // panel's own id they change nothing; another panel's edit is replayed.
  const QString folder = homeDir() + "/fav";
  QDir().mkpath(folder);
  db()->addWatchedFolder(folder, "Fav");
  p.treeView->addFavoriteFolder(folder);
  QAbstractItemModel* tree = p.treeView->model();
  const auto favourites = [&] {
    int n = 0;
    for (int r = 0; r < tree->rowCount(); ++r)
      n += tree->index(r, 0).data(BrowserModel::CategoryRole).toInt() == FavoriteFolderCategory;
    return n;
  };
  ASSERT_EQ(favourites(), 1);
  p.treeView->setCurrentIndex(p.treeView->rootIndexAt(tree->rowCount() - 1));
  receive(dj::UI_browser_deleteitem, "", QVariant());  // as a key binding sends it
  for (const QString& id : {QString(), p.panel_id(), QString("Fav")})
    receive(dj::UI_browser_deleteitem, id, folder);
  EXPECT_EQ(favourites(), 1);
  for (const dj::dbase::WatchedFolderRow& r : db()->watchedFolderRows())
    db()->removeWatchedFolder(r.id);
  receive(dj::UI_browser_deleteitem, other, folder);
  EXPECT_EQ(favourites(), 0);
}

// The stand-in analysis takes each track on its own: the second is handed
// over only once the first is done, and the hidden row never.
TEST_F(BrowserEngineTest, ReAnalysisHandsEachShownTrackOverOnce) {
  QList<QPointer<FakeAnalysis>> threads;
  db()->setAnalysisThreadFactory([&](const QList<dj::audio::AnalyzeRequest>& requests) {
    auto* thread = new FakeAnalysis(requests);
    threads << thread;
    return thread;
  });
  listTracks(3);
  EnginePanel& p = panel();
  QSignalSpy hidden(db(), &YPlaylistDatabase::hide_stop_analyze);
  p.trackTable->setRowHidden(1, true);
  selectRows({2, 1, 0});
  p.ReAnalyzeBPM();
  EXPECT_FALSE(p.stopAnalyzeButton->isHidden());
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return !threads.isEmpty() && threads[0] && threads[0]->taken().size() == 2 && !hidden.isEmpty();
  }));
  QTest::qWait(50);  // nothing more comes
  EXPECT_EQ(threads[0]->taken(), (QStringList{"t2.mp3 alone", "t0.mp3 alone"}));
  EXPECT_EQ(threads.size(), 1);
  p.HideStopAnalyze();
  EXPECT_TRUE(p.stopAnalyzeButton->isHidden());

  // A missing file is told, always, and skipped.
  QSignalSpy sent(&p, &browser_view::do_action);
  QFile::remove(homeDir() + "/engine/t0.mp3");
  setEngineLearnMode(true);
  selectRows({0});
  p.ReAnalyzeBPM();
  const QList<Sent> out = actions(sent);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].action, dj::UI_browser_error);
}

TEST_F(BrowserEngineTest, DeckFlagsLoadedAndPlayedTracks) {
  TrackList tracks = listTracks(2);
  EnginePanel& p = panel();
  const QString t0 = tracks[0]->absolutePath();
  SearchTableModel* model = p.trackTable->trackModel();

  // 11 then 10: a new file stops the deck's flag; the track counts a play.
  state(dj::AUDIO_PLAYING, 1, 0);
  EXPECT_TRUE(p.deck1Playing);
  state(dj::AUDIO_FILE_LOADED, 1, t0);
  EXPECT_FALSE(p.deck1Playing);
  EXPECT_EQ(db()->getTrack(t0)->text(ColumnPlayCount), "1");
  EXPECT_EQ(model->matchReference(), t0);
  for (dj::AUDIOEnum stop : {dj::AUDIO_PAUSED, dj::AUDIO_STOPPED_AT_START, dj::AUDIO_UNLOADED}) {
    state(dj::AUDIO_PLAYING, 2, 0);
    state(stop, 2, 0);
    EXPECT_FALSE(p.deck2Playing) << stop;
  }
  state(dj::AUDIO_PLAYING, 0, 0);  // no deck of its own
  EXPECT_FALSE(p.deck1Playing || p.deck2Playing);

  // A pad (1001), an empty path, a list: no flag, no count, no reference;
  // the repeat state is pushed except for the pad.
  state(dj::AUDIO_PLAYING, 1, 0);
  p.repeatAction->setChecked(true);
  db()->setAutomixRepeat(false);
  state(dj::AUDIO_FILE_LOADED, 1001, tracks[1]->absolutePath());
  EXPECT_TRUE(p.deck1Playing);
  EXPECT_FALSE(db()->automixRepeat());
  for (const QVariant& payload : {QVariant(QString()), QVariant(QStringList{t0})}) {
    state(dj::AUDIO_FILE_LOADED, 1, payload);
    EXPECT_TRUE(p.deck1Playing);
    EXPECT_TRUE(db()->automixRepeat());
    db()->setAutomixRepeat(false);
  }
  // Pads and sequencers leave everything; any lower channel is a deck's.
  const QString t1 = tracks[1]->absolutePath();
  for (int ch : {1001, INT_MAX}) state(dj::AUDIO_FILE_LOADED, ch, t1);
  EXPECT_EQ(db()->getTrack(t1)->text(ColumnPlayCount), "");
  EXPECT_EQ(model->matchReference(), t0);
  for (int ch : {-1, 0}) state(dj::AUDIO_FILE_LOADED, ch, t1);
  EXPECT_TRUE(p.deck1Playing);
  EXPECT_EQ(db()->getTrack(t1)->text(ColumnPlayCount), "2");
  EXPECT_EQ(model->matchReference(), t1);

  // A file the library does not hold is read, not counted.
  const QString stranger = homeDir() + "/engine/stranger.mp3";
  dj::test::writeFile(stranger, "x");
  state(dj::AUDIO_FILE_LOADED, 2, stranger);
  EXPECT_EQ(model->matchReference(), stranger);

  // A BPM result points the match column at its track.
  dj::AUDIOBPMResults results;
  results.path = tracks[1]->absolutePath();
  state(dj::AUDIO_BPM_RESULTS, 1, QVariant::fromValue(results));
  EXPECT_EQ(model->matchReference(), results.path);

  // Played 30 seconds: marked, the clear button shows on a tall panel; a
  // missing file is ignored.
  p.resize(900, 200);
  state(dj::AUDIO_PLAYED_30S, 1, stranger + ".gone");
  EXPECT_TRUE(p.clearPlayedButton->isHidden());
  state(dj::AUDIO_PLAYED_30S, 1, t0);
  EXPECT_TRUE(db()->getTrack(t0)->played);
  EXPECT_FALSE(db()->getTrack(tracks[1]->absolutePath())->played);
  EXPECT_FALSE(p.clearPlayedButton->isHidden());

  // Automix on and off: the menu entry and the flag "&Mix now" reads.
  for (const QVariant& payload : {QVariant(1), QVariant(true)}) {
    state(dj::AUDIO_AUTOMIX_STATE, 0, payload);
    EXPECT_EQ(p.startAutomixAction->text(), "Stop Automix");
    EXPECT_TRUE(p.automixRunning);
    state(dj::AUDIO_AUTOMIX_STATE, 0, 0);
    EXPECT_EQ(p.startAutomixAction->text(), "Start Automix");
    EXPECT_FALSE(p.automixRunning);
  }
  state(dj::AUDIO_AUTOMIX_STATE, 0, "on");
  EXPECT_FALSE(p.automixRunning);
}

TEST_F(BrowserEngineTest, BrowsingTheTableAndLoadingFromIt) {
  listTracks(5);
  EnginePanel& p = panel();
  QSignalSpy sent(&p, &browser_view::do_action);
  QSignalSpy errors(&p, &browser_view::send_error);
  p.HighlightFocusedPane(false);
  EXPECT_FALSE(p.treeHasFocus);
  sent.clear();
  p.trackTable->setRowHidden(0, true);
  p.trackTable->setRowHidden(3, true);

  const struct {
    QList<int> selected;
    QVariant step;
    int expected;  // the selected row after, -1 for unchanged
  } cases[] = {
      {{1}, -1, 1},               // the first shown row stays
      {{1}, 1, 2},  {{2}, 1, 4},  // over the hidden row
      {{4}, 1, 4},                // the last row
      {{3}, -1, 1},               // from a hidden row to the first shown
      {{2}, 2, 2},  {{2}, "1", 2}, {{2}, QVariantList{1}, 2},
  };
  for (const auto& c : cases) {
    selectRows(c.selected);
    state(dj::AUDIO_BROWSER_UP_DOWN, 0, c.step);
    EXPECT_EQ(selectedRows(), QList<int>{c.expected})
        << c.selected[0] << " " << c.step.toString().toStdString();
  }
  selectRows({2});
  state(dj::AUDIO_BROWSER_UP_DOWN, 0, 1);
  EXPECT_EQ(p.trackTable->currentIndex().row(), 4);

  // Load onto a deck: deck 2 playing refuses with the busy message.
  state(dj::AUDIO_PLAYING, 2, 0);
  state(dj::AUDIO_BROWSER_LOAD_DECK, 2, 2);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0][2].value<dj::UIDJError>(),
            (dj::UIDJError{8, "Playing Deck 2, Stop deck to load a new Track!", 95, 0}));
  EXPECT_TRUE(actions(sent).isEmpty());
  state(dj::AUDIO_BROWSER_LOAD_DECK, 1, 1);
  QList<Sent> out = actions(sent);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].action, dj::UI_load);
  EXPECT_EQ(out[0].channel, 1);
  EXPECT_EQ(p.channel(), 0);
  // 116 loads on the value's channel while the table has the focus.
  state(dj::AUDIO_BROWSER_LOAD_OR_EXPAND, 1, 0);
  out = actions(sent);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].channel, 1);

  // 78 with 2 or more is the panel's own focus notice coming back.
  state(dj::AUDIO_BROWSER_FOLDER_FILES, 0, 2.0);
  state(dj::AUDIO_BROWSER_FOLDER_FILES, 0, 3.0);
  EXPECT_FALSE(p.treeHasFocus);
  // 117 in the table: to the tree, the selection cleared; again: back to
  // the row browsed to last.
  state(dj::AUDIO_BROWSER_TOGGLE_FOLDER_FILES, 0, 0.0);
  EXPECT_TRUE(p.treeHasFocus);
  EXPECT_TRUE(selectedRows().isEmpty());
  state(dj::AUDIO_BROWSER_TOGGLE_FOLDER_FILES, 0, 0.0);
  EXPECT_FALSE(p.treeHasFocus);
  EXPECT_EQ(selectedRows(), QList<int>{4});

  // A panel of channel 1 browses nothing.
  m_panel.reset();
  EnginePanel& deck = panel("1;Arial;#000000");
  listTracks(3);
  selectRows({1});
  state(dj::AUDIO_BROWSER_UP_DOWN, 0, 1);
  state(dj::AUDIO_BROWSER_LOAD_DECK, 1, 1);
  EXPECT_EQ(selectedRows(), QList<int>{1});
  EXPECT_EQ(deck.channel(), 1);
}

TEST_F(BrowserEngineTest, BrowsingTheTree) {
  // Two favourites: a with two subfolders (the second with one of its own),
  // then b.
  const QString base = homeDir() + "/tree";
  for (const QString sub : {"a/a1", "a/a2/deep", "b/b1"}) QDir().mkpath(base + "/" + sub);
  EnginePanel& p = panel();
  for (const QString name : {"a", "b"}) {
    db()->addWatchedFolder(base + "/" + name, name);
    p.treeView->addFavoriteFolder(base + "/" + name);
  }
  QAbstractItemModel* tree = p.treeView->model();
  const QModelIndex b = p.treeView->rootIndexAt(tree->rowCount() - 1);
  const QModelIndex a = p.treeView->rootIndexAt(tree->rowCount() - 2);
  ASSERT_EQ(a.data(BrowserModel::CategoryRole).toInt(), FavoriteFolderCategory);
  const auto expandAndWait = [&](const QModelIndex& index, int rows) {
    p.treeView->expand(index);
    return QTest::qWaitFor([&] { return tree->rowCount(index) == rows; });
  };
  ASSERT_TRUE(expandAndWait(a, 2));
  const QModelIndex a2 = tree->index(1, 0, a);
  ASSERT_TRUE(expandAndWait(a2, 1));
  EXPECT_TRUE(p.treeHasFocus);

  p.treeView->setCurrentIndex(b);
  state(dj::AUDIO_BROWSER_UP_DOWN, 0, -1);  // into a's last child, not deeper
  EXPECT_EQ(p.treeView->currentIndex(), a2);
  state(dj::AUDIO_BROWSER_UP_DOWN, 0, 1);  // a2 is open: its first child
  EXPECT_EQ(p.treeView->currentIndex(), tree->index(0, 0, a2));
  p.treeView->setCurrentIndex(tree->index(0, 0, a));
  state(dj::AUDIO_BROWSER_UP_DOWN, 0, -1);  // up from the first child: a
  EXPECT_EQ(p.treeView->currentIndex(), a);
  p.treeView->collapse(a2);
  p.treeView->setCurrentIndex(a2);
  state(dj::AUDIO_BROWSER_UP_DOWN, 0, 1);  // down from the last child: b
  EXPECT_EQ(p.treeView->currentIndex(), b);
  p.treeView->setCurrentIndex(a);

  // 78 with 0 from the table: the tree takes the focus and its current item
  // closes in the same call; 116 opens it again.
  p.HighlightFocusedPane(false);
  state(dj::AUDIO_BROWSER_FOLDER_FILES, 0, 0.0);
  EXPECT_TRUE(p.treeHasFocus);
  EXPECT_FALSE(p.treeView->isExpanded(a));
  state(dj::AUDIO_BROWSER_LOAD_OR_EXPAND, 0, 0);
  EXPECT_TRUE(p.treeView->isExpanded(a));
  state(dj::AUDIO_BROWSER_FOLDER_FILES, 0, 1.0);  // the table, which is empty
  EXPECT_FALSE(p.treeHasFocus);
}

TEST_F(BrowserEngineTest, ShowingASource) {
  listTracks(2);
  EnginePanel& p = panel();
  p.resize(900, 300);
  QSignalSpy sent(&p, &browser_view::do_action);
  p.searchEdit->setText("abc");
  p.coverLabel->setText("cover");
  sent.clear();
  const struct {
    CATEGORY category;
    bool playlistButton;
    QString tip;
    bool favourite;
  } cases[] = {
      {PlaylistFileCategory, true, "Playlist Management", false},
      {FavoriteFolderCategory, true, "Favorite Folder Management", false},
      {FolderCategory, false, "", true},
      {AllSongsCategory, false, "", false},
  };
  for (const auto& c : cases) {
    const QString path = homeDir() + "/engine";
    p.UpdateTracksTables(path, c.category, QVariant("data"));
    EXPECT_EQ(!p.playlistMenuButton->isHidden(), c.playlistButton) << c.category;
    if (c.playlistButton) {
      EXPECT_EQ(p.playlistMenuButton->toolTip(), c.tip);
    }
    EXPECT_EQ(!p.favoriteButton->isHidden(), c.favourite) << c.category;
    EXPECT_TRUE(p.searchEdit->text().isEmpty());
    EXPECT_TRUE(p.coverLabel->text().isEmpty());
    // The source is told, then the footer at once.
    QList<QList<QVariant>> calls(sent.begin(), sent.end());
    sent.clear();
    qsizetype at = -1;
    for (qsizetype i = 0; i < calls.size(); ++i)
      if (calls[i][0].value<dj::UIActionEnum>() == dj::UI_update_all_tracks_tables) at = i;
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, calls.size());
    const control_value source = calls[at][2].value<control_value>();
    EXPECT_EQ(source.value, double(c.category));
    EXPECT_EQ(source.text, path);
    EXPECT_EQ(source.payload.toString(), "data");
    EXPECT_EQ(calls[at + 1][0].value<dj::UIActionEnum>(),
              dj::UI_browser_displayTracks_number_duration);
    EXPECT_EQ(calls[at + 1][2].value<control_value>().text,
              p.trackTable->trackModel()->totalInfoText());
  }

  // Loading messages: the main panel only.
  sent.clear();
  p.LoadingFilesMessageSlot("Loading...");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0][0].value<dj::UIActionEnum>(), dj::UI_loading_files);
  EXPECT_EQ(sent[0][1].toInt(), 0);
  EXPECT_EQ(sent[0][2].value<control_value>().text, "Loading...");
  m_panel.reset();
  EnginePanel& deck = panel("1;Arial;#000000");
  QSignalSpy deckSent(&deck, &browser_view::do_action);
  deck.LoadingFilesMessageSlot("Loading...");
  EXPECT_TRUE(deckSent.isEmpty());
}

// A row dragged out of the table and dropped on deck 1's zone loads there.
TEST_F(BrowserEngineTest, ARowDroppedOnADeckLoadsIt) {
  TrackList tracks = listTracks(2);
  EnginePanel& p = panel();
  QWidget* host = new QWidget(&p);
  auto* zone = new dj::view::deck1_dropzone(host);
  zone->setGeometry(0, 0, 100, 50);
  m_hub->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_hub.get()));
  QSignalSpy sent(zone, &dj::view::dropzone_view::do_action);
  std::unique_ptr<QMimeData> data(p.trackTable->mimeDataForRows({row(1)}));
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
  // Qt hands a drop only to the widget that took the drag's entry.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
  QCoreApplication::sendEvent(zone, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QCoreApplication::sendEvent(zone, &drop);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0][0].value<dj::UIActionEnum>(), dj::UI_load);
  EXPECT_EQ(sent[0][1].toInt(), 1);
  EXPECT_EQ(sent[0][2].value<control_value>().text, tracks[1]->absolutePath());
}

// A double-click whose track a search's results took out of the list
// between the two clicks still loads it: the load goes to the engine with
// the file pressed on, and nothing goes with a file gone meanwhile but the
// missing file's message.
TEST_F(BrowserEngineTest, ADoubleClickedTrackTheListLostMeanwhileIsLoaded) {
  TrackList tracks = listTracks(3);
  EnginePanel& p = panel();
  m_hub->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_hub.get()));
  QSignalSpy sent(&p, &browser_view::do_action);
  QWidget* viewport = p.trackTable->viewport();
  const QPoint second =
      p.trackTable->visualRect(p.trackTable->model()->index(1, ColumnTitle)).center();
  // As Qt hands a double-click over: press, release, the double-click (no
  // second press), release; the search's results come before the second.
  const auto doubleClickWhileSearching = [&] {
    p.trackTable->ReplaceTracks(tracks);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.trackTable->model()->rowCount() == 3; }));
    sent.clear();
    QTest::mousePress(viewport, Qt::LeftButton, {}, second);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, second);
    p.trackTable->trackModel()->setTracks({tracks[2]}, {}, 0);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, second, viewport->mapToGlobal(second),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &doubleClick);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, second);
    QList<Sent> loads;  // without the focus notices of the first click
    for (const Sent& s : actions(sent))
      if (s.action != dj::UI_browser_folder_files) loads << s;
    return loads;
  };
  QList<Sent> out = doubleClickWhileSearching();
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].action, dj::UI_load);
  EXPECT_EQ(out[0].channel, 0);
  EXPECT_EQ(out[0].value.text, tracks[1]->absolutePath());

  QFile::remove(tracks[1]->absolutePath());
  out = doubleClickWhileSearching();
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].action, dj::UI_browser_error);
  EXPECT_EQ(out[0].value.text,
            "File " + tracks[1]->absolutePath() + " does not exist. Please relocate.");
}

}  // namespace
