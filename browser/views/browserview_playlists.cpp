// The library panel's playlist commands and automix options: new
// playlists from the table's rows, the edits of the playlist current in
// the tree (each stored back into its file and rows by the playlist store,
// off the GUI thread), shuffling, mixing a track in and the options shared
// with the automix queue and the other panels.
#include <QAction>
#include <QFileInfo>
#include <QMessageBox>

#include "app/messageboxprovider.h"
#include "browser/models/browsermodel.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/exportformatpopup.h"
#include "browser/views/iconbutton.h"
#include "browser/views/tracklistview.h"
#include "library/yplaylistdatabase.h"

namespace dj::view {

namespace {

using dj::dbase::YPlaylistDatabase;

YPlaylistDatabase* db() { return YPlaylistDatabase::instance(); }

}  // namespace

void browser_view::sendBrowserError(const QString& text) {
  control_value value;
  value.kind = CV_auto;
  value.text = text;
  send(UI_browser_error, 0, value);
}

// ---- New playlists ------------------------------------------------------------------

void browser_view::CreatePlaylist() { writePlaylistFromRows(false); }

void browser_view::SavePlaylist() { writePlaylistFromRows(true); }

void browser_view::writePlaylistFromRows(bool allVisible) {
  ExportFormatPopup dialog(this);
  if (MessageBoxProvider::execDialog(dialog) != QDialog::Accepted) return;
  const QString name = dialog.playlistName;
  if (name.isEmpty()) {
    treeView->showPlaylistItem(QString(), false);
    return;
  }
  connect(trackTable->trackModel(), &dj::dbase::SearchTableModel::exportFinished, this,
          &browser_view::playlistJobFinished, Qt::UniqueConnection);
  const int job = trackTable->playlistFromRows(name, dialog.formatIndex, allVisible);
  m_playlistJobs.insert(job, {name, true});
}

void browser_view::playlistJobFinished(int jobId, const QString& path, bool ok) {
  const auto job = m_playlistJobs.constFind(jobId);
  if (job == m_playlistJobs.constEnd()) return;  // another panel's
  const PlaylistJob done = *job;
  m_playlistJobs.erase(job);
  if (!ok || path.isEmpty()) {
    sendBrowserError(tr("The playlist %1 could not be written.").arg(done.name));
    return;
  }
  // The tree lists a new playlist only once its file and rows exist.
  if (done.created) treeView->showPlaylistItem(path, false);
}

// ---- The current playlist -----------------------------------------------------------

bool browser_view::showsCurrentPlaylist() const {
  const QModelIndex current = treeView->currentIndex();
  if (current.data(dj::dbase::BrowserModel::CategoryRole).toInt() !=
      dj::dbase::PlaylistFileCategory)
    return false;
  const dj::dbase::TrackListSource source = trackTable->trackModel()->source();
  return source.category == dj::dbase::PlaylistFileCategory &&
         source.path == treeView->currentPath();
}

void browser_view::storePlaylist() {
  // A list of another source (an export just selected its new playlist,
  // whose rows are still loading) is never written into the playlist.
  if (!showsCurrentPlaylist()) return;
  const QString url = treeView->currentPath();
  connect(trackTable->trackModel(), &dj::dbase::SearchTableModel::exportFinished, this,
          &browser_view::playlistJobFinished, Qt::UniqueConnection);
  const int job = trackTable->trackModel()->storeList(url);
  m_playlistJobs.insert(job, {QFileInfo(url).completeBaseName(), false});
}

void browser_view::RenamePlaylist() {
  // The list shown stays the playlist's, under its new file, once the
  // tree says it was renamed (playlistRenamed).
  treeView->renamePlaylist(QModelIndex(), false);
}

void browser_view::DeletePlaylist() { treeView->deletePlaylistItem(QModelIndex(), false); }

void browser_view::clearPlaylist() {
  if (!showsCurrentPlaylist()) return;
  const QString name = treeView->currentIndex().data().toString();
  QMessageBox box(QMessageBox::Question, tr("Clear Playlist"),
                  tr("Remove every track from the playlist \"%1\"?").arg(name),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  if (MessageBoxProvider::exec(box) != QMessageBox::Yes) return;
  // The answer may come after the tree moved on.
  if (!showsCurrentPlaylist()) return;
  trackTable->clearTracks();
  storePlaylist();
  UpdateTrackList(QString(), true);
}

void browser_view::removeDupItem() {
  if (!showsCurrentPlaylist()) return;
  trackTable->removeDuplicates();
  storePlaylist();
  UpdateTrackList(QString(), true);
}

void browser_view::RemoveSong() {
  if (!showsCurrentPlaylist()) return;
  trackTable->removeSelectedTracks();
  storePlaylist();
  UpdateTrackList(QString(), true);
}

void browser_view::shufflePlaylist() { trackTable->shuffleTracks(); }

// ---- Mixing and automix -------------------------------------------------------------

void browser_view::MixSong() {
  const QString path = trackTable->currentIndex().data(Qt::UserRole + 2).toString();
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    sendBrowserError(tr("File %1 does not exist. Please relocate.").arg(path));
    return;
  }
  // While automix runs the track goes into its queue, which must be this
  // panel's list.
  if (automixRunning && !db()->setAutomixCurrentTrack(path, m_channel)) return;
  control_value value;
  value.kind = CV_auto;
  value.text = path;
  send(UI_mix, m_channel, value);
}

void browser_view::StartAutomix() { send(UI_automix, m_channel, control_value()); }

void browser_view::RepeatPlaylist() {
  control_value value;
  value.kind = CV_auto;
  value.text = panelId;
  value.valid = repeatAction->isChecked();
  send(UI_browser_updateview, m_channel, value);
}

void browser_view::FadeDurationChanged() {
  for (const QAction* action : std::as_const(fadeLengthActions)) {
    if (!action->isChecked()) continue;
    control_value value;
    value.kind = CV_auto;
    value.text = panelId;
    value.payload = action->text();
    send(UI_browser_updateview, m_channel, value);
    break;
  }
  applyFadeLength();
  db()->sendAutomixConfig();
}

void browser_view::ClearPlayedTracks() {
  db()->clearPlayedMarks();
  trackTable->refreshLayout();
  send(UI_update_all_tracks_tables, m_channel, control_value());
  clearPlayedButton->hide();
}

}  // namespace dj::view
