// The library panel and the engine: loading a track onto a deck, the engine's
// state values (decks playing, tracks loaded and played, automix, the
// browsing that keys and controllers send through the engine), the actions
// other panels and views broadcast, the re-analysis queue, and the filling
// of the table from the tree with its status texts.
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QUuid>
#include <climits>

#include "audio/records/deckrecords.h"
#include "audio/records/enginerecords.h"
#include "browser/models/browsermodel.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/iconbutton.h"
#include "browser/views/tracklistview.h"
#include "library/yplaylistdatabase.h"

namespace dj::view {

namespace {

using dj::dbase::YPlaylistDatabase;

YPlaylistDatabase* library() { return YPlaylistDatabase::instance(); }

// Both roles yield a track's path here: LoadFile reads the first, ReAnalyzeBPM the second.
constexpr int kTrackPathRole = Qt::UserRole + 1;   // 33
constexpr int kTrackPathRole2 = Qt::UserRole + 2;  // 34
constexpr int kHighestDeckChannel = 1000;
constexpr int kPriority = 95;

// A number the engine sent: an int, a double or a bool; text, lists and
// records are no number here.
bool numberIn(const QVariant& payload, int* out) {
  // The stored type decides, not whether QVariant could convert: the text "12" would convert to 12
  // and pass for a number.
  switch (payload.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
      *out = payload.toInt();
      return true;
    case QMetaType::Double:
    case QMetaType::Float: {
      const double value = payload.toDouble();
      // Written as a negated range test so that NaN, which fails both comparisons, is rejected as
      // well. Casting a double outside int's range is undefined, so 3e9 must stop here, while 2.9
      // passes and is cut to 2.
      if (!(value >= INT_MIN && value <= INT_MAX)) return false;
      *out = int(value);
      return true;
    }
    default:
      return false;
  }
}

// A path the engine sent: text only.
QString textIn(const QVariant& payload) {
  // Anything but text gives an empty string, which the callers take as "no path"; a plain
  // toString() would turn the number 5 into the path "5".
  return payload.typeId() == QMetaType::QString ? payload.toString() : QString();
}

// The common start of the values sent from here; callers that need more, such as LoadTrackFile,
// fill in the payload or the number afterwards.
control_value autoValue(const QString& text = QString()) {
  control_value value;
  value.kind = CV_auto;
  value.text = text;
  return value;
}

QString missingFileMessage(const QString& path) {
  return browser_view::tr("File %1 does not exist. Please relocate.").arg(path);
}

}  // namespace

// ---- The engine's state -------------------------------------------------------------

void browser_view::received_audio_property_changed(AUDIOEnum property, int ch, QVariant payload) {
  // A case that breaks goes on to the repeat setting below the switch; a case that returns skips
  // it.
  switch (property) {
    case AUDIO_FILE_LOADED:
      if (!deckLoaded(ch, payload)) return;
      break;
    case AUDIO_PLAYING:
      // Only decks 1 and 2 are tracked. These two flags are what loadSelectedOnto and
      // LoadTrackFile consult before they let a load go out.
      if (ch == 1) deck1Playing = true;
      if (ch == 2) deck2Playing = true;
      break;
    case AUDIO_PAUSED:
    // A paused deck counts as not playing, so a new track may be loaded over it.
    case AUDIO_STOPPED_AT_START:
    case AUDIO_UNLOADED:
      if (ch == 1) deck1Playing = false;
      if (ch == 2) deck2Playing = false;
      break;
    case AUDIO_BPM_RESULTS:
      // The type is tested first because value<AUDIOBPMResults>() on another type would return a
      // default-constructed record, whose path would then become the match reference.
      if (payload.metaType() == QMetaType::fromType<AUDIOBPMResults>())
        trackTable->setMatchReference(payload.value<AUDIOBPMResults>().path);
      break;
    case AUDIO_AUTOMIX_STATE: {
      int on = 0;
      // A payload that is no number leaves both the flag and the menu text as they were; any
      // number but 0 means on.
      if (!numberIn(payload, &on)) break;
      automixRunning = on != 0;
      startAutomixAction->setText(automixRunning ? tr("Stop Automix") : tr("Start Automix"));
      break;
    }
    case AUDIO_BROWSER_UP_DOWN:
    case AUDIO_BROWSER_FOLDER_FILES:
    case AUDIO_BROWSER_LOAD_DECK:
    case AUDIO_BROWSER_LOAD_OR_EXPAND:
    case AUDIO_BROWSER_TOGGLE_FOLDER_FILES: {
      // Keys and controllers browse the main panel only.
      if (m_channel != 0) return;
      int number = 0;
      const bool numeric = numberIn(payload, &number);
      if (property == AUDIO_BROWSER_UP_DOWN) {
        // The pane in focus takes the step. Steps other than -1 and 1 move neither pane.
        if (numeric) treeHasFocus ? browseTree(number) : browseTable(number);
      } else if (property == AUDIO_BROWSER_FOLDER_FILES) {
        if (numeric) switchPanes(number);
      } else if (property == AUDIO_BROWSER_LOAD_DECK) {
        if (numeric && !loadSelectedOnto(ch, number)) return;
      } else if (property == AUDIO_BROWSER_LOAD_OR_EXPAND) {
        // With the tree in focus this opens or closes the current item; with the table in focus it
        // loads the selected track onto the deck the value came for.
        if (treeHasFocus)
          toggleCurrentTreeItem();
        else if (!loadSelectedOnto(ch, ch))
          return;
      } else if (treeHasFocus) {
        switchPanes(1);
      } else {
        // Going back to the tree this way leaves its current item as it is, unlike switchPanes(0),
        // which also opens or closes it.
        HighlightFocusedPane(true);
        trackTable->clearSelection();
      }
      break;
    }
    case AUDIO_PLAYED_30S: {
      const QString path = textIn(payload);
      if (path.isEmpty() || !QFileInfo::exists(path)) break;
      // The mark is set before the refresh so that the redrawn rows can reflect it.
      library()->setPlayedMark(path);
      trackTable->refreshLayout();
      // The button needs a panel taller than 157 pixels: at 157 it stays hidden, at 158 it shows.
      clearPlayedButton->setVisible(height() > 157);
      break;
    }
    default:
      break;
  }
  // Reached even by properties the switch doesn't handle, so the library's repeat flag follows the
  // menu's check mark, including one that received_ui_action set for another panel.
  library()->setAutomixRepeat(repeatAction->isChecked());
}

// A deck, pad or sequencer loaded a file: false when nothing more is done
// with the value (a pad or a sequencer).
bool browser_view::deckLoaded(int ch, const QVariant& payload) {
  // Channel 1000 still counts as a deck; 1001 is the first to be ignored.
  if (ch > kHighestDeckChannel) return false;
  const QString path = textIn(payload);
  if (path.isEmpty()) return true;
  // A freshly loaded deck counts as stopped until AUDIO_PLAYING arrives for it.
  if (ch == 1) deck1Playing = false;
  if (ch == 2) deck2Playing = false;
  YPlaylistDatabase* db = library();
  if (db->containsTrack(path)) {
    // A null track skips only the reading of its tags; the played mark and the match reference
    // below are still set.
    if (const dj::dbase::TrackPtr track = db->getTrack(path)) {
      bool tagsRead = false;
      {
        // The lock covers just the copying of the flag. It is released before readTrackInfos, so
        // the library is not called with the track's mutex held.
        QMutexLocker record(&track->mutex);
        tagsRead = track->loaded;
      }
      if (!tagsRead) db->readTrackInfos({path}, false);
    }
    if (m_channel == 0) db->markTrackPlayed(path);
  } else {
    // A track the library doesn't hold yet has its infos read but gets no played mark in this
    // branch.
    db->readTrackInfos({path}, false);
  }
  trackTable->setMatchReference(path);
  return true;
}

// Moves the table's selection one shown row up (-1) or down (1).
void browser_view::browseTable(int step) {
  QAbstractItemModel* model = trackTable->model();
  const QModelIndexList selected = trackTable->selectedRows();
  // The selection is the starting point, so with nothing selected a step does nothing.
  if (selected.isEmpty() || model->rowCount() == 0) return;
  const QModelIndexList visible = trackTable->visibleRows();
  const QModelIndex first = selected.first();
  QModelIndex current = first;
  // The search can hide a row that stays selected; browsing then starts from the first row still
  // shown.
  if (trackTable->isRowHidden(first.row())) {
    if (visible.isEmpty()) return;
    current = visible.first();
  }
  const int row = current.row();
  // When the selected row is hidden, the first step lands on the starting row itself, not beyond
  // it. With row 4 selected but hidden and rows 2 and 7 shown, a step down selects row 2, and the
  // next one row 7.
  const bool firstShown = visible.contains(first);
  QModelIndex target;
  if (step == -1 && row > 0)
    target = firstShown ? trackTable->adjacentVisibleRow(row, true) : current;
  else if (step == 1 && row < model->rowCount() - 1)
    target = firstShown ? trackTable->adjacentVisibleRow(row, false) : current;
  if (target.isValid()) {
    trackTable->setCurrentIndex(target);
    // Remembered so that switchPanes(1) can return to this row.
    navigationIndex = target;
    trackTable->selectRow(target.row());
  }
  // At the first or last row of the model the target stays invalid, and the slot is called with
  // that invalid index.
  TracklistItemSelected(target);
}

// Moves the tree's current item one shown item up (-1) or down (1), into
// an expanded neighbour and out of the first or last child; it neither
// opens nor loads anything.
void browser_view::browseTree(int step) {
  if (step != -1 && step != 1) return;
  const bool up = step == -1;
  QAbstractItemModel* model = treeView->model();
  const QModelIndex current = treeView->currentIndex();
  if (!current.isValid()) return;
  const QModelIndex root = treeView->rootIndex();
  const bool topLevel = current.parent() == root;
  // Top-level rows can be hidden, so the tree is asked for the next visible one; among children
  // the neighbour is simply one row away.
  const int newRow =
      topLevel ? treeView->nextVisibleRootRow(current.row(), up) : current.row() + step;
  // Moving up from the first child gives row -1, and moving down from the last one a row past the
  // end; both leave the sibling invalid, which leads to the parent branch below.
  const QModelIndex sibling =
      newRow < 0 ? QModelIndex() : current.sibling(newRow, current.column());

  const auto makeCurrent = [this](const QModelIndex& index) {
    if (index.isValid()) treeView->setCurrentIndex(index);
  };
  // The item shown just above is then the last child of the expanded neighbour. If A has three
  // children and is open, going up from B below it lands on A's child in row 2.
  if (sibling.isValid() && treeView->isExpanded(sibling) && up) {
    makeCurrent(model->index(model->rowCount(sibling) - 1, 0, sibling));
  } else if (treeView->isExpanded(current) && !up) {
    // Going down from an open item enters its first child before any sibling is considered.
    makeCurrent(model->index(0, 0, current));
  } else if (sibling.isValid()) {
    makeCurrent(sibling);
  } else {
    const QModelIndex parent = current.parent();
    // A top-level item with no neighbour in this direction stays current.
    if (!parent.isValid()) return;
    const QModelIndex nextRoot =
        treeView->rootIndexAt(treeView->nextVisibleRootRow(parent.row(), up));
    const QModelIndex parentSibling = parent.sibling(parent.row() + step, 0);
    if (current.row() == 0 && up) {
      makeCurrent(treeView->isRowHidden(parent.row() - 1, root) ? nextRoot : parent);
    } else if (parentSibling.isValid() && !up) {
      // Leaving the last child downwards goes to the row after the parent, unless that row is
      // hidden. With the parent in row 2 and row 3 hidden, the next visible top-level row is taken
      // instead.
      makeCurrent(treeView->isRowHidden(parent.row() + 1, root) ? nextRoot : parentSibling);
    }
  }
}

// 1: the table takes the focus and the row browsed to last; 0: the tree
// takes it and its current item opens or closes.
void browser_view::switchPanes(int mode) {
  if (mode == 1) {
    HighlightFocusedPane(false);
    QAbstractItemModel* model = trackTable->model();
    const int rows = model->rowCount();
    QModelIndex target;
    // Only the remembered row and column are used, looked up afresh in the table's present model.
    if (navigationIndex.isValid())
      target = model->index(navigationIndex.row(), std::max(navigationIndex.column(), 0));
    else if (rows > 0)
      target = model->index(0, 0);
    // A remembered row past the end of a shorter list gives an invalid index, and the first row is
    // taken instead.
    if (!target.isValid()) target = model->index(0, 0);
    // With an empty or fully filtered table the focus has already moved, but no row gets selected.
    if (trackTable->visibleRows().isEmpty() || !target.isValid()) return;
    trackTable->setCurrentIndex(target);
    trackTable->selectRow(target.row());
    TracklistItemSelected(target);
  } else if (mode == 0) {
    // The table's selection is dropped only on a real change of pane, while the toggle below runs
    // each time.
    if (!treeHasFocus) {
      HighlightFocusedPane(true);
      trackTable->clearSelection();
    }
    toggleCurrentTreeItem();
  }
}

void browser_view::toggleCurrentTreeItem() {
  const QModelIndex current = treeView->currentIndex();
  if (!current.isValid()) return;
  QAbstractItemModel* model = treeView->model();
  // Asking for the rows has the item list its children.
  if (model->canFetchMore(current)) model->fetchMore(current);
  // Counted after the fetch, since a lazily filled item can report no rows before it. An item
  // still without children has nothing to open.
  if (model->rowCount(current) == 0) return;
  treeView->setExpanded(current, !treeView->isExpanded(current));
}

// Loads the table's first selected track onto the deck of loadChannel; ch
// is the channel of the engine's value, whose deck must not be playing.
bool browser_view::loadSelectedOnto(int ch, int loadChannel) {
  if ((ch == 1 && deck1Playing) || (ch == 2 && deck2Playing)) {
    sendDeckBusy(ch);
    return false;
  }
  const QModelIndexList selected = trackTable->selectedRows();
  // An empty selection returns true: false is kept for a playing deck, on which the caller stops
  // early.
  if (selected.isEmpty()) return true;
  const QModelIndex index = selected.first();
  const int saved = m_channel;
  // LoadTrackFile sends its action with m_channel, so the field is lent to the target deck for the
  // call and then restored.
  m_channel = loadChannel;
  if (index.row() >= 0 && index.row() < trackTable->model()->rowCount()) LoadFile(index);
  m_channel = saved;
  return true;
}

void browser_view::sendDeckBusy(int deck) {
  UIDJError error;
  // The number 8 is both the record's code and the signal's category, here and in LoadTrackFile,
  // so the two must change together.
  error.code = 8;
  error.message = tr("Playing Deck %1, Stop deck to load a new Track!").arg(deck);
  error.priority = kPriority;
  error.deck = m_channel;
  emit send_error(DJErrorEnum(8), m_channel, QVariant::fromValue(error));
}

// ---- Loading --------------------------------------------------------------------------

void browser_view::LoadFile(QModelIndex index) {
  if (!index.isValid() || !index.model()) return;
  LoadTrackFile(index.data(kTrackPathRole).toString());
}

void browser_view::LoadTrackFile(const QString& path) {
  control_value value = autoValue(path);
  // A folder or an empty path fails this test too, and is reported as a missing file.
  if (!QFileInfo(path).isFile()) {
    value.text = missingFileMessage(path);
    send(UI_browser_error, 0, value);
    return;
  }
  // One playing deck doesn't stop the load here; it is refused only when both play.
  if (deck1Playing && deck2Playing) {
    UIDJError error;
    error.code = 8;
    error.message = tr("All decks are playing. Stop one deck to load a new Track!");
    error.priority = kPriority;
    error.deck = m_channel;
    emit send_error(DJErrorEnum(8), m_channel, QVariant::fromValue(error));
    return;
  }
  // The path travels as text and the panel's identifier as payload, so a receiver can tell which
  // panel asked.
  value.payload = panelId;
  send(UI_load, m_channel, value);
}

// ---- Actions of other panels and views ------------------------------------------------

void browser_view::received_ui_action(UIActionEnum action, int, control_value value) {
  switch (action) {
    case UI_browser_updateview: {
      // The panel's own broadcast comes back to it too and is dropped by its identifier.
      if (value.text == panelId) return;
      // One action carries two options: an empty payload means the repeat switch, held in valid,
      // and any other payload is a fade length such as "4s".
      const QString fade = value.payload.toString();
      if (fade.isEmpty()) {
        repeatAction->setChecked(value.valid);
        return;
      }
      // The length is matched by the menu item's text, so the sender's and this menu's texts must
      // agree; an unknown text changes nothing.
      for (QAction* item : std::as_const(fadeLengthActions)) {
        if (item->text() != fade) continue;
        item->setChecked(true);
        return;
      }
      return;
    }
    case UI_browser_additem:
    case UI_browser_deleteitem:
    case UI_browser_renameitem: {
      // Only another panel's edit is replayed: its text is that panel's
      // identifier. A key or a controller sends these with no text, and
      // they would delete or rename whatever is current here.
      if (value.text == panelId || QUuid::fromString(value.text).isNull()) return;
      const QString path = value.payload.toString();
      if (path.isEmpty()) return;
      // For these three actions, temporary tells the kind of item: true for a playlist, false for
      // a favourite folder.
      const bool playlist = value.temporary;
      if (action == UI_browser_additem) {
        if (playlist)
          treeView->showPlaylistItem(path, true);
        else
          treeView->addFavoriteFolder(path);
      } else if (action == UI_browser_deleteitem) {
        if (playlist)
          treeView->deletePlaylistItem(path);
        else
          treeView->deleteFavoriteFolder(path);
      } else if (playlist) {
        treeView->renamePlaylist(path);
      } else {
        treeView->renameFavoriteFolder(path);
      }
      return;
    }
    case UI_double_bpm:
    case UI_divide_bpm:
    case UI_modify_bpm:
      // These three actions count only when they carry text, which becomes the match reference;
      // UI_edit_bpm is taken whatever its kind.
      if (value.kind != CV_string) return;
      [[fallthrough]];
    case UI_edit_bpm:
      trackTable->setMatchReference(value.text);
      trackTable->refreshLayout();
      return;
    case UI_show_panel:
    case UI_update_all_tracks_tables:
      trackTable->refreshLayout();
      return;
    default:
      return;
  }
}

// ---- Re-analysis ----------------------------------------------------------------------

// The selected rows that are shown, in the order they were selected: the
// first is handed to the analysis now, each next one once the library
// reports an analysis done, so that none is handed over twice.
void browser_view::ReAnalyzeBPM() {
  // A new request replaces the old queue, so files of an earlier one that were not yet handed over
  // are dropped.
  analyzeQueue.clear();
  analyzeIndex = 0;
  if (m_channel == 0) stopAnalyzeButton->show();
  for (const QModelIndex& index : trackTable->selectedRows()) {
    // Rows hidden by the search can still be selected and are left out.
    if (trackTable->isRowHidden(index.row())) continue;
    const QString path = index.data(kTrackPathRole2).toString();
    if (QFileInfo(path).isFile()) {
      analyzeQueue << path;
    } else {
      emit do_action(UI_browser_error, 0, autoValue(missingFileMessage(path)));
    }
  }
  analyseNext();
}

void browser_view::receieve_analyze_track_message() {
  // Reports that arrive with the queue used up or emptied are ignored, so the index never passes
  // the size. With three files, the first report hands over the second, the second report the
  // third, and the third report only brings the index to 3.
  if (analyzeIndex >= analyzeQueue.size()) return;
  ++analyzeIndex;
  analyseNext();
}

// It doesn't advance the index itself: ReAnalyzeBPM starts it at 0, and each accepted report moves
// it on first.
void browser_view::analyseNext() {
  if (analyzeIndex < analyzeQueue.size())
    (void)library()->getAudioMediaInfo(analyzeQueue.at(analyzeIndex), true, m_channel, 0);
}

void browser_view::StopAnalyze() {
  // What is still to come stays unanalysed too.
  analyzeQueue.clear();
  // Queue and index are reset before the library is told to stop, so a late report from the
  // stopped analysis finds an empty queue and starts nothing.
  analyzeIndex = 0;
  library()->stopAnalysis();
}

void browser_view::ShowStopAnalyze(bool shown) {
  if (m_channel == 0) stopAnalyzeButton->setVisible(shown);
}

void browser_view::HideStopAnalyze() {
  // isHidden() is asked rather than isVisible(), which would also be false while a parent widget
  // isn't shown.
  if (m_channel == 0 && !stopAnalyzeButton->isHidden()) stopAnalyzeButton->hide();
}

// ---- The table from the tree ----------------------------------------------------------

control_value browser_view::footerValue() const {
  return autoValue(trackTable->trackModel()->totalInfoText());
}

void browser_view::UpdateTracksTables(QString path, dj::dbase::CATEGORY category, QVariant data) {
  searchEdit->clear();
  // All three buttons are hidden first, then the category brings back at most one, so none is left
  // over from the former source.
  playlistMenuButton->hide();
  automixButton->hide();
  favoriteButton->hide();
  if (category == dj::dbase::PlaylistFileCategory) {
    playlistMenuButton->setToolTip(tr("Playlist Management"));
    playlistMenuButton->show();
  } else if (category == dj::dbase::FavoriteFolderCategory) {
    playlistMenuButton->setToolTip(tr("Favorite Folder Management"));
    playlistMenuButton->show();
  } else if (category == dj::dbase::FolderCategory) {
    favoriteButton->show();
  }
  trackTable->showSource(path, category, data);

  control_value source = autoValue(path);
  // Receivers get the category as the number, the path as text and the tree's data as payload.
  source.value = category;
  source.payload = data;
  send(UI_update_all_tracks_tables, m_channel, source);
  if (m_channel == 0) coverLabel->clear();
  // Sent after showSource because the footer text is read from the table's model. It is emitted
  // directly, not through send, so learn mode doesn't divert it.
  emit do_action(UI_browser_displayTracks_number_duration, m_channel, footerValue());
  // Making a playlist needs selected rows and the tall layout; either one missing hides the
  // button.
  createPlaylistButton->setVisible(!trackTable->selectedRows().isEmpty() && tallLayout);
}

void browser_view::updateTableViewSlot() {
  trackTable->setTrackList(library()->workingPlaylist(0));
}

void browser_view::updateTotalTime() {
  emit do_action(UI_browser_displayTracks_number_duration, m_channel, footerValue());
}

void browser_view::LoadingFilesMessageSlot(QString message) {
  if (m_channel == 0) emit do_action(UI_loading_files, 0, autoValue(message));
}

void browser_view::ClearSearchText() { searchEdit->clear(); }

// ---- Favourite folders ----------------------------------------------------------------

void browser_view::AddFavoritefolder() {
  treeView->addFavoriteFolder(QModelIndex());
  // Must follow the adding, since the new folder is looked for as the last top-level item.
  treeView->selectLastRoot();
  favoriteButton->hide();
}

void browser_view::RefreshFavFolder() {
  // A view without a model has no selection model, hence the null test.
  const QItemSelectionModel* selection = treeView->selectionModel();
  const QModelIndexList selected = selection ? selection->selectedIndexes() : QModelIndexList();
  if (selected.isEmpty()) return;
  trackTable->filterDir(selected.first().data(dj::dbase::BrowserModel::FilePathRole).toString());
  trackTable->applyColumnVisibility();
}

// The panel's own commands pass an index; edits replayed from another panel in received_ui_action
// pass a path instead.
void browser_view::RenameFavFolder() { treeView->renameFavoriteFolder(QModelIndex(), false); }

void browser_view::DeleteFavFolder() { treeView->deleteFavoriteFolder(QModelIndex()); }

}  // namespace dj::view
