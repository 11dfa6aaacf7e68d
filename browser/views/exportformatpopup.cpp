/*
 * Checks the name typed for a playlist to be saved and lets the dialog close as accepted only once
 * the name can be used. The constructor lays out one row of entry and buttons and connects Ok to
 * accept(). There the text is copied to playlistName, tested for its characters, and compared with
 * the files in the playlist folder. A refused name or a "No" to overwriting returns early, so the
 * dialog stays open with the text still in it.
 */
#include "browser/views/exportformatpopup.h"

#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include "app/folders.h"
#include "app/messageboxprovider.h"
#include "browser/views/dialogstyles.h"

ExportFormatPopup::ExportFormatPopup(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      nameEdit(new QLineEdit(this)),
      okButton(new QPushButton(tr("Ok"), this)),
      cancelButton(new QPushButton(tr("Cancel"), this)) {
  setModal(true);
  setWindowTitle(tr("Playlist Name"));
  setWindowIcon(QIcon(QStringLiteral(":/main/res/orvato.svg")));
  auto* row = new QHBoxLayout(this);
  nameEdit->setFixedWidth(200);
  row->addWidget(nameEdit);
  row->addWidget(cancelButton);
  row->addWidget(okButton);
  okButton->setDefault(true);
  nameEdit->setStyleSheet(QString::fromLatin1(dj::view::kDialogEntryStyle));
  okButton->setStyleSheet(QString::fromLatin1(dj::view::kDialogButtonStyle));
  cancelButton->setStyleSheet(QString::fromLatin1(dj::view::kDialogButtonStyle));
  setStyleSheet(QString::fromLatin1(dj::view::kExportDialogStyle));
  connect(okButton, &QPushButton::clicked, this, &ExportFormatPopup::accept);
  connect(cancelButton, &QPushButton::clicked, this, &ExportFormatPopup::reject);
}

void ExportFormatPopup::accept() {
  formatIndex = 0;
  // Set before the checks, so the member can hold a refused name: read it only after the dialog
  // was accepted.
  playlistName = nameEdit->text();
  static const QRegularExpression other("[^a-zA-Z0-9]");
  // The pattern finds one character that is not allowed: "Mix1" has none and passes, "My Mix"
  // fails on its space. Empty text has nothing to match and needs its own test.
  if (playlistName.isEmpty() || other.match(playlistName).hasMatch()) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Export Playlist"),
                    tr("Enter a valid file name first!"), QMessageBox::Ok, this);
    box.setStyleSheet(QString::fromLatin1(dj::view::kDialogMessageBoxStyle));
    dj::MessageBoxProvider::exec(box);
    return;
  }
  const QString fileName = playlistName + ".m3u";
  // A folder that does not exist gives an empty list, so no question is asked then.
  const QStringList existing = QDir(dj::data_folder() + "/Playlist").entryList();
  if (existing.contains(fileName, Qt::CaseSensitive)) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Export Playlist"),
                    fileName + " already exists. Do you want to overwrite it?",
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setStyleSheet(QString::fromLatin1(dj::view::kDialogMessageBoxStyle));
    if (dj::MessageBoxProvider::exec(box) == QMessageBox::No) return;
  }
  QDialog::accept();
}
