// The library panel's commands on the files of the selected tracks: the
// information dialog with tag writing, relocate, rename, copy, move, delete
// and showing a file in the file manager.
//
// No command loses a library entry: a track leaves the list and the
// library only when its file is gone, and moves only when its file reached
// the new folder. Copies, moves and tag writes run on Qt's global pool
// while a modal box keeps the window painting; each file's outcome is
// applied on the GUI thread as it comes, and the failures of one command
// are told in one message.
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "app/fileoperations.h"
#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "browser/models/scantracksfolderworker.h"
#include "browser/models/searchtablemodel.h"
#include "browser/views/browserview.h"
#include "browser/views/dialogstyles.h"
#include "browser/views/fileinfosdialog.h"
#include "browser/views/renamedlg.h"
#include "browser/views/tracklistview.h"
#include "library/coverimagemanager.h"
#include "library/tracktagio.h"
#include "library/yplaylistdatabase.h"
#include "platform/system/filemanager.h"

namespace dj::view {

namespace {

using dj::dbase::Track;
using dj::dbase::TrackList;
using dj::dbase::TrackPtr;
using dj::dbase::YPlaylistDatabase;

YPlaylistDatabase* library() { return YPlaylistDatabase::instance(); }

const char* const kFileInfosStyle =
    "QDialog{ font-weight=bold;border-width: 4px; background:#000000;}QScrollArea QWidget { "
    "background-color:#595959;}QScrollArea QComboBox{background:#666666; color:#E6E6E6; "
    "}QAbstractButton{font-weight: bold;text-align: center;color:#E6E6E6}QLabel{font-weight: "
    "bold;color:#E6E6E6}QGroupBox{font-weight: "
    "bold;color:#E6E6E6}QPlainTextEdit{background:#666666;"
    " color:#E6E6E6; border: 1px solid #595959;}QPlainTextEdit:disabled{background:#8C8C8C; "
    "color:#BFBFBF; border: 1px solid #595959;}QLineEdit {background:#666666; color:#E6E6E6; "
    "border: 1px solid #595959;}QLineEdit:disabled{background:#8C8C8C; color:#BFBFBF; border: 1px "
    "solid #595959;}";

// The progress box appears only when the work lasts longer than this, so a
// small copy does not flash a window.
constexpr int kShowProgressAfterMs = 300;

// The modal box behind which a command's files are worked on: what is being
// done, how many files are through, and Cancel, which skips the files not
// yet begun.
class FileProgressBox : public QDialog {
 public:
  FileProgressBox(QWidget* parent, const QString& text, int count)
      : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
        m_bar(new QProgressBar(this)) {
    setObjectName(QStringLiteral("fileProgressBox"));
    setWindowModality(Qt::WindowModal);
    setStyleSheet(QString::fromLatin1(kRenameDialogStyle));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    layout->addWidget(label);
    m_bar->setRange(0, count);
    m_bar->setValue(0);
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel =
        new QPushButton(QCoreApplication::translate("dj::view::browser_view", "Cancel"), this);
    cancel->setStyleSheet(QString::fromLatin1(kDialogButtonStyle));
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }
  void setDone(int count) { m_bar->setValue(count); }

 private:
  QProgressBar* m_bar;
};

// Runs work(0) .. work(count - 1) in turn on Qt's global pool; outcome(i, ok)
// runs on the calling (GUI) thread for each, in order, as each ends. Returns
// once every outcome ran. Meanwhile the caller's events keep flowing (the
// window paints) behind the modal progress box. work runs on the pool: it
// touches only what it was given.
void runOnPool(QWidget* parent, const QString& text, qsizetype count,
               std::function<bool(qsizetype)> work,
               const std::function<void(qsizetype, bool)>& outcome) {
  if (count <= 0) return;
  FileProgressBox box(parent, text, int(count));
  const auto cancelled = std::make_shared<std::atomic<bool>>(false);
  QObject::connect(&box, &QDialog::rejected, [cancelled] { cancelled->store(true); });
  QTimer showBox;
  showBox.setSingleShot(true);
  QObject::connect(&showBox, &QTimer::timeout, &box, &QWidget::show);
  showBox.start(kShowProgressAfterMs);

  QEventLoop loop;
  QObject receiver;  // outcomes are delivered to this thread through it
  qsizetype reported = 0;
  const std::function<void(qsizetype, bool)> report = [&](qsizetype i, bool ok) {
    outcome(i, ok);
    box.setDone(int(++reported));
    if (reported == count) loop.quit();
  };
  QFuture<void> running =
      QtConcurrent::run(QThreadPool::globalInstance(),
                        [count, work = std::move(work), cancelled, target = &receiver, &report] {
                          for (qsizetype i = 0; i < count; ++i) {
                            const bool ok = !cancelled->load() && work(i);
                            QMetaObject::invokeMethod(
                                target, [&report, i, ok] { report(i, ok); }, Qt::QueuedConnection);
                          }
                        });
  loop.exec();
  // The loop also ends when the application quits: the files not begun are
  // skipped, and every outcome is still applied before returning.
  cancelled->store(true);
  running.waitForFinished();
  QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
}

// Sets the flag while a command runs its files, so that another file
// command does not start on top of it from the events the runner lets in.
class BusyFlag {
 public:
  explicit BusyFlag(bool& flag) : m_flag(flag) { m_flag = true; }
  ~BusyFlag() { m_flag = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  bool& m_flag;
};

QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

// ---- Tracks of the table ------------------------------------------------------------

TrackPtr browser_view::currentTrack() const {
  const QModelIndex index = trackTable->currentIndex();
  return index.isValid() ? index.data(Qt::UserRole).value<TrackPtr>() : TrackPtr();
}

TrackList browser_view::selectedTracks() const {
  QModelIndexList rows = trackTable->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  TrackList tracks;
  for (const QModelIndex& row : std::as_const(rows)) {
    const TrackPtr track = row.data(Qt::UserRole).value<TrackPtr>();
    if (track && !tracks.contains(track)) tracks << track;
  }
  return tracks;
}

void browser_view::removeFromList(const TrackList& tracks) {
  // By record, not by row number: in filtered mode the rows are the
  // search result's, and a record may stand in the list more than once.
  QSet<const Track*> gone;
  for (const TrackPtr& track : tracks) gone.insert(track.get());
  dj::dbase::SearchTableModel* model = trackTable->trackModel();
  QList<int> rows;
  for (int row = 0; row < model->rowCount(); ++row)
    if (gone.contains(model->trackAt(row).get())) rows << row;
  model->removeTracks(rows);
}

void browser_view::browserError(const QString& text) {
  control_value value;
  value.text = text;
  send(UI_browser_error, 0, value);
}

// ---- The information dialog ---------------------------------------------------------

void browser_view::FileInfos() {
  if (fileCommandRunning) return;
  const TrackPtr track = currentTrack();
  if (!track) return;
  dj::dbase::FileInfosDialog dialog(track, writeTagsEnabled, this);
  dialog.setStyleSheet(QString::fromLatin1(kFileInfosStyle));
  const QImage cover = CoverImageManager::instance()->getImage(
      track->text(dj::dbase::ColumnCoverimage), track->absolutePath(), dialog.coverSize());
  if (cover.isNull()) {
    openFileInfosDialog = &dialog;
    library()->requestCover(track, dialog.coverSize(), QVariant());
  } else {
    dialog.setCover(cover);
  }
  const int result = MessageBoxProvider::execDialog(dialog);
  openFileInfosDialog = nullptr;
  if (result != QDialog::Accepted) return;

  const QString path = track->absolutePath();
  if (!writeTagsEnabled) {
    // The file stays as it is; the library keeps what the dialog took.
    library()->insertTrack(path, track);
    library()->saveTracks({track});
    return;
  }
  const Track::Texts texts = track->allTexts();
  QVector<QString> values(dj::dbase::TrackColumnCount);
  for (const dj::dbase::TrackColumn column :
       {dj::dbase::ColumnTitle, dj::dbase::ColumnArtist, dj::dbase::ColumnBpm,
        dj::dbase::ColumnGenre, dj::dbase::ColumnAlbum, dj::dbase::ColumnComment,
        dj::dbase::ColumnComposer, dj::dbase::ColumnAlbumArtist, dj::dbase::ColumnTracknumber,
        dj::dbase::ColumnYear})
    values[column] = texts[column];

  bool written = false;
  {
    BusyFlag busy(fileCommandRunning);
    // A tag write rewrites the whole file into a copy: off the GUI thread.
    runOnPool(
        this, tr("Writing the tags of %1...").arg(fileNameOf(path)), 1,
        [path, values](qsizetype) { return dj::dbase::TrackTagIO().writeTrackTags(path, values); },
        [&written](qsizetype, bool ok) { written = ok; });
  }
  if (!written) {
    browserError(tr("The tags of %1 could not be written.").arg(path));
    return;
  }
  {
    QMutexLocker record(&track->mutex);
    track->loaded = true;
  }
  track->fillBeatsFromBpm();
  library()->addGenreColor(track->genre());
  track->setText(dj::dbase::ColumnFileDate, Track::dateText(QFileInfo(path).lastModified()));
  track->parseDates();
  library()->insertTrack(path, track);
  library()->saveTracks({track});
  control_value value;
  value.text = path;
  emit do_action(UI_database, m_channel, value);
}

// ---- Relocate and rename ------------------------------------------------------------

void browser_view::RelocateTrack() {
  if (fileCommandRunning) return;
  const TrackPtr track = currentTrack();
  if (!track) return;
  const QString path = track->absolutePath();
  if (QFileInfo::exists(path)) {
    browserError(tr("No missing track to relocate. Relocating aborted."));
    return;
  }
  // Nothing changes until a file is chosen: a cancel keeps the entry with
  // its cues, grid and counts.
  QString filter = QStringLiteral("Music files (");
  for (const QString& pattern : library()->fileFilters()) filter += pattern + QLatin1Char(' ');
  filter += QLatin1Char(')');
  // The box opens where the track was, or the nearest folder above it
  // that is still there.
  QString start = QFileInfo(path).absolutePath();
  while (!QFileInfo(start).isDir() && QFileInfo(start).absolutePath() != start)
    start = QFileInfo(start).absolutePath();
  const QString chosen =
      MessageBoxProvider::askFileName(MessageBoxProvider::OpenFile, tr("Relocate"), start, filter);
  if (chosen.isEmpty()) return;
  const QFileInfo file(chosen);
  const QString newPath = file.absoluteFilePath();
  if (newPath == path || !file.isFile()) return;

  // The playlists that list it follow; the change is kept before the
  // track's row moves, so that a run cut short is finished by the next one.
  library()->trackPathChanged(path, newPath);
  // Another entry of the chosen file gives way to this one.
  library()->removeTrack(path);
  if (library()->getTrack(newPath) != track) library()->removeTrack(newPath);
  if (track->isInDatabase()) {
    // The save moves the rows, cues and grid to the new path.
    track->setText(dj::dbase::ColumnFilePath, file.absolutePath());
    track->setText(dj::dbase::ColumnFileName, file.fileName());
    QMutexLocker record(&track->mutex);
    track->newPath = newPath;
  } else {
    // Not stored yet: its first save writes it under the new path.
    track->updatePath(file);
  }
  library()->insertTrack(newPath, track);
  trackTable->trackModel()->refreshLayout();
  library()->saveTracks({track});
}

void browser_view::RenameFile() {
  if (fileCommandRunning) return;
  const TrackPtr track = currentTrack();
  if (!track) return;
  // The dialog renames the file through the library and tells a failure.
  RenameDlg dialog(track, nullptr, QStringLiteral("Orvato"), QString());
  MessageBoxProvider::execDialog(dialog);
  trackTable->trackModel()->refreshLayout();
}

// ---- Copy, move and delete ----------------------------------------------------------

void browser_view::CopyToFile() { transferFiles(false); }

void browser_view::MoveToFile() { transferFiles(true); }

void browser_view::transferFiles(bool move) {
  if (fileCommandRunning) return;
  TrackList tracks;
  if (trackTable->selectedRows().size() < 2) {
    if (const TrackPtr track = currentTrack()) tracks << track;
  } else {
    tracks = selectedTracks();
  }
  if (tracks.isEmpty()) return;
  const QString folder = MessageBoxProvider::askFileName(
      MessageBoxProvider::ChooseFolder, move ? tr("Move to") : tr("Copy to"),
      QFileInfo(tracks.first()->absolutePath()).absolutePath(), QString());
  if (folder.isEmpty()) return;

  struct Transfer {
    TrackPtr track;
    QString from;
    QString to;
  };
  QList<Transfer> transfers;
  const QDir target(folder);
  for (const TrackPtr& track : std::as_const(tracks)) {
    const QString from = track->absolutePath();
    const QString to = target.filePath(fileNameOf(from));
    // A file already in the chosen folder stays as it is.
    if (QFileInfo(from).absoluteFilePath() != QFileInfo(to).absoluteFilePath())
      transfers.append({track, from, to});
  }

  QStringList failed;
  const bool showsFolder =
      trackTable->trackModel()->source().category == dj::dbase::ScanTracksFolderWorker::Folder;
  {
    BusyFlag busy(fileCommandRunning);
    QStringList sources, targets;
    for (const Transfer& transfer : std::as_const(transfers)) {
      sources << transfer.from;
      targets << transfer.to;
    }
    const QString text = move ? tr("Moving files to %1...").arg(QDir::toNativeSeparators(folder))
                              : tr("Copying files to %1...").arg(QDir::toNativeSeparators(folder));
    runOnPool(
        this, text, transfers.size(),
        [move, sources, targets](qsizetype i) {
          // A move keeps its path change in the library before the file
          // moves (see YPlaylistDatabase::moveTrackFile).
          return move ? library()->moveTrackFile(sources[i], targets[i])
                      : dj::common::copy_file(sources[i], targets[i]);
        },
        [&](qsizetype i, bool ok) {
          const Transfer& transfer = transfers[i];
          if (ok && !move) {
            library()->addTrackFile(transfer.to);
          } else if (ok && library()->trackFileMoved(transfer.track, folder)) {
            // A folder's list loses the track; any other list (a playlist,
            // the library's own lists) shows it at its new place.
            if (showsFolder)
              removeFromList({transfer.track});
            else
              trackTable->trackModel()->updateTracks({transfer.track});
          } else {
            failed << fileNameOf(transfer.from);
          }
        });
  }
  if (move) trackTable->clearSelection();
  if (failed.isEmpty()) return;
  if (move) {
    browserError(
        failed.size() == 1
            ? tr("%1 could not be moved and stays where it was.").arg(failed.first())
            : tr("%1 files could not be moved and stay where they were.").arg(failed.size()));
  } else {
    browserError(failed.size() == 1 ? tr("%1 could not be copied.").arg(failed.first())
                                    : tr("%1 files could not be copied.").arg(failed.size()));
  }
}

void browser_view::DeleteFile() {
  if (fileCommandRunning) return;
  const TrackList tracks = selectedTracks();
  if (tracks.isEmpty()) return;
  const QString question =
      tracks.size() == 1
          ? tr("Move \"%1\" to the trash?").arg(fileNameOf(tracks.first()->absolutePath()))
          : tr("Move these %1 files to the trash?").arg(tracks.size());
  QMessageBox box(QMessageBox::Question, tr("Delete"), question, QMessageBox::Yes | QMessageBox::No,
                  this);
  box.setDefaultButton(QMessageBox::Yes);
  box.setStyleSheet(QString::fromLatin1(MessageBoxProvider::kStyleSheet));
  if (MessageBoxProvider::exec(box) != QMessageBox::Yes) return;

  // A file already gone (deleted behind the panel's back) leaves as well;
  // a file still there keeps its row and entry.
  TrackList gone;
  QStringList kept;
  for (const TrackPtr& track : tracks) {
    const QString path = track->absolutePath();
    dj::common::delete_file(path, true);
    if (QFileInfo::exists(path))
      kept << fileNameOf(path);
    else
      gone << track;
  }
  for (const TrackPtr& track : std::as_const(gone)) library()->deleteTrack(track);
  removeFromList(gone);
  if (kept.isEmpty()) return;
  browserError(kept.size() == 1 ? tr("%1 could not be moved to the trash.").arg(kept.first())
                                : tr("%1 files could not be moved to the trash.").arg(kept.size()));
}

// ---- The file manager ---------------------------------------------------------------

void browser_view::OpenInExplorer() {
  if (const TrackPtr track = currentTrack()) dj::showInFileManager(track->absolutePath());
}

}  // namespace dj::view
