/*
 * Fills a form from a track record and, on acceptance, writes the edited texts back to that same
 * record. The constructor reads the texts once and switches the fields off when editing is not
 * wanted. The cover comes separately: the opener asks for coverSize() and hands the picture to
 * setCover(). The file name is shown but not written back.
 */
#include "browser/views/fileinfosdialog.h"

#include <QFileInfo>
#include <QPixmap>

#include "browser/views/dialogstyles.h"
#include "ui_fileinfosdialog.h"

namespace dj::dbase {

FileInfosDialog::FileInfosDialog(TrackPtr track, bool editable, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::FileInfosDialog>()), m_track(std::move(track)) {
  ui->setupUi(this);
  ui->m_btnOk->setStyleSheet(QString::fromLatin1(view::kDialogButtonStyle));
  ui->m_btnCancel->setStyleSheet(QString::fromLatin1(view::kDialogButtonStyle));
  for (QWidget* reload : {ui->reloadTitle, ui->reloadArtist, ui->reloadComposer, ui->reloadAlbum,
                          ui->reloadGenre, ui->reloadYear, ui->reloadBPM, ui->reloadComment})
    reload->hide();
  ui->groupBox->hide();

  // The parameter was moved into m_track in the initializer list, so only the member may be used
  // from here on. Without a track the fields keep what setupUi() gave them.
  if (m_track) {
    const Track::Texts texts = m_track->allTexts();
    const QFileInfo file(texts[ColumnAbsolutePath]);
    // canonicalFilePath() resolves symbolic links; a file that is gone leaves the field empty.
    ui->m_filename->setText(file.exists() ? file.canonicalFilePath() : QString());
    ui->m_Title->setText(texts[ColumnTitle]);
    ui->m_Comments->setPlainText(texts[ColumnComment]);
    bool ok = false;
    const float bpm = texts[ColumnBpm].trimmed().toFloat(&ok);
    // Shown with two decimals: " 128 " becomes "128.00", and text that is no number becomes
    // "0.00".
    ui->m_Bpm->setText(QString::number(ok ? double(bpm) : 0.0, 'f', 2));
    ui->m_year->setText(texts[ColumnYear]);
    ui->m_Artist->setText(texts[ColumnArtist]);
    ui->m_Composer->setText(texts[ColumnComposer]);
    ui->m_Album->setText(texts[ColumnAlbum]);
    ui->m_Genre->setText(texts[ColumnGenre]);
  }
  if (!editable) {
    for (QWidget* field : std::initializer_list<QWidget*>{
             ui->m_filename, ui->m_Title, ui->m_Comments, ui->m_Bpm, ui->m_year, ui->m_Artist,
             ui->m_Composer, ui->m_Album, ui->m_Genre})
      field->setEnabled(false);
  }
  setWindowModality(Qt::WindowModal);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
}

// Defined here, where Ui::FileInfosDialog is a complete type: the unique_ptr cannot delete it with
// the header's forward declaration alone.
FileInfosDialog::~FileInfosDialog() = default;

QSize FileInfosDialog::coverSize() const { return ui->label_2->size(); }

void FileInfosDialog::setCover(const QImage& image) {
  // Stretches the picture to the label, so an image of another size still fills it.
  ui->label_2->setScaledContents(true);
  ui->label_2->setPixmap(QPixmap::fromImage(image));
}

void FileInfosDialog::accept() {
  if (m_track) {
    m_track->setText(ColumnTitle, ui->m_Title->text());
    m_track->setText(ColumnComment, ui->m_Comments->toPlainText());
    m_track->setText(ColumnBpm, ui->m_Bpm->text());
    m_track->setText(ColumnYear, ui->m_year->text());
    m_track->setText(ColumnArtist, ui->m_Artist->text());
    m_track->setText(ColumnComposer, ui->m_Composer->text());
    m_track->setText(ColumnAlbum, ui->m_Album->text());
    m_track->setText(ColumnGenre, ui->m_Genre->text());
  }
  QDialog::accept();
}

}  // namespace dj::dbase
