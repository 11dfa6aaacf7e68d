// The library panel's footer, search and cover: what it keeps in step with
// the track table.
#include <QAction>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include "browser/models/browsermodel.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/explorertreeview.h"
#include "browser/views/fileinfosdialog.h"
#include "browser/views/iconbutton.h"
#include "browser/views/tracklistview.h"
#include "library/coverimagemanager.h"
#include "library/yplaylistdatabase.h"

namespace dj::view {

namespace {

using dj::dbase::TrackPtr;
using dj::dbase::YPlaylistDatabase;

// A track's cover at that size as the cache holds it: under the track's
// cover image text, else under its file.
QImage cachedCover(const TrackPtr& track, QSize size) {
  if (!track) return QImage();
  return CoverImageManager::instance()->getImage(track->text(dj::dbase::ColumnCoverimage),
                                                 track->absolutePath(), size);
}

TrackPtr trackOf(const QModelIndex& index) { return index.data(Qt::UserRole).value<TrackPtr>(); }

}  // namespace

// ---- Footer -------------------------------------------------------------------------

void browser_view::sendFooter() {
  control_value value;
  value.kind = CV_auto;
  value.text = trackTable->trackModel()->totalInfoText();
  emit do_action(UI_browser_displayTracks_number_duration, m_channel, value);
}

void browser_view::UpdateTrackList(QString path, bool announce) {
  // A track whose record changed (its length corrected by a deck's load or
  // the analysis) is counted again, and a footer whose sum changed is sent.
  dj::dbase::SearchTableModel* model = trackTable->trackModel();
  const QString before = model->totalInfoText();
  if (const TrackPtr track =
          path.isEmpty() ? TrackPtr() : YPlaylistDatabase::instance()->getTrack(path))
    model->updateTracks({track});
  // The rows stay: their cells are painted again.
  trackTable->refreshLayout();
  // An emptied list sends its empty text too, so that the footer never
  // keeps the count of a list that is gone.
  if (announce || model->totalInfoText() != before) sendFooter();
}

void browser_view::UpdateTracks(dj::dbase::TrackList tracks, bool) {
  trackTable->setTrackList(tracks);
  sendFooter();
}

// ---- Search -------------------------------------------------------------------------

void browser_view::SearchTrack() {
  int fields = 0;
  for (int i = 0; i < searchFieldActions.size(); ++i)
    if (searchFieldActions[i]->isChecked()) fields |= 1 << i;
  if (fields == 0) {
    searchFieldActions.value(0)->setChecked(true);
    fields = 0x1;
  }
  // The result comes from a worker: the table and the footer follow it.
  connect(trackTable->trackModel(), &dj::dbase::SearchTableModel::searchFinished, this,
          &browser_view::searchFinished, Qt::UniqueConnection);
  trackTable->search(searchEdit->text(), fields);
}

void browser_view::searchFinished() { UpdateTrackList(QString(), true); }

// ---- Selection and cover ------------------------------------------------------------

void browser_view::showCover(const QModelIndex& index) {
  if (m_channel != 0) return;
  const TrackPtr track = index.isValid() ? trackOf(index) : TrackPtr();
  if (!track) {
    coverLabel->clear();
    return;
  }
  const QSize size = coverLabel->size();
  const QImage image = cachedCover(track, size);
  if (image.isNull()) {
    coverLabel->clear();
    YPlaylistDatabase::instance()->requestCover(track, size, QVariant());
    return;
  }
  coverLabel->setPixmap(QPixmap::fromImage(image));
}

void browser_view::TracklistItemSelected(QModelIndex) {
  const QModelIndexList selected = trackTable->selectedRows();
  if (selected.isEmpty()) {
    if (m_channel == 0) {
      coverLabel->clear();
      createPlaylistButton->hide();
    }
    return;
  }
  if (m_channel != 0) return;
  // Two rows or more keep the cover shown.
  if (selected.size() == 1) showCover(trackTable->currentIndex());
  const bool playlistSource =
      treeView->currentIndex().data(dj::dbase::BrowserModel::CategoryRole).toInt() ==
      dj::dbase::PlaylistFileCategory;
  createPlaylistButton->setVisible(!playlistSource && tallLayout);
}

void browser_view::updateCoverForTrack(QString path, QSize size, QVariant) {
  if (auto* dialog = qobject_cast<dj::dbase::FileInfosDialog*>(openFileInfosDialog)) {
    if (size == dialog->coverSize()) {
      const QImage image = cachedCover(dialog->track(), size);
      if (!image.isNull()) dialog->setCover(image);
    }
  }
  if (m_channel != 0 || size != coverLabel->size() || path.isEmpty()) return;
  const QModelIndexList selected = trackTable->selectedRows();
  if (selected.size() != 1) return;
  // Only the answer for the track selected now: the selection may have
  // moved on since the cover was asked for.
  const TrackPtr shown = trackOf(selected.first());
  const TrackPtr track = YPlaylistDatabase::instance()->getTrack(path);
  if (!track || !shown || shown->absolutePath() != path) return;
  const QImage image = cachedCover(track, size);
  if (image.isNull())
    coverLabel->clear();
  else
    coverLabel->setPixmap(QPixmap::fromImage(image));
}

}  // namespace dj::view
