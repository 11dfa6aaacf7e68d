/*
 * Takes a new name and either applies it to a track's file or leaves it in newName for the caller.
 * Whether a track was passed decides the mode, both for the text first shown and for what accept()
 * does. The validator stops forbidden characters as they are entered, so accept() only has to deal
 * with names that are empty, dots or refused by the library. After a failure the dialog stays open
 * for another try.
 */
#include "browser/views/renamedlg.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/messageboxprovider.h"
#include "browser/views/dialogstyles.h"
#include "library/yplaylistdatabase.h"

// Invalid makes the line edit refuse the change, so "a:b" cannot be typed. Empty text is
// Acceptable, which lets the user clear the field; accept() tests for it in name mode.
QValidator::State QFNameValidator::validate(QString& input, int& /*pos*/) const {
  static const QString kRefused = QStringLiteral("\\/:*?\"<>|");
  for (const QChar c : input)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || kRefused.contains(c)) return Invalid;
  return Acceptable;
}

RenameDlg::RenameDlg(dj::dbase::TrackPtr track, QWidget* parent, const QString& title,
                     const QString& name)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      initialName(name),
      track(std::move(track)),
      nameEdit(new QLineEdit(this)),
      okButton(new QPushButton(tr("Ok"), this)),
      cancelButton(new QPushButton(tr("Cancel"), this)) {
  setModal(true);
  auto* row = new QHBoxLayout(this);
  nameEdit->setFixedWidth(300);
  row->addWidget(nameEdit);
  row->addWidget(cancelButton);
  row->addWidget(okButton);
  okButton->setDefault(true);
  auto* validator = new QFNameValidator;
  // The line edit does not take ownership of its validator; as its child, the validator is deleted
  // with it.
  validator->setParent(nameEdit);
  nameEdit->setValidator(validator);
  nameEdit->setStyleSheet(QString::fromLatin1(dj::view::kDialogEntryStyle));
  okButton->setStyleSheet(QString::fromLatin1(dj::view::kDialogButtonStyle));
  cancelButton->setStyleSheet(QString::fromLatin1(dj::view::kDialogButtonStyle));
  setStyleSheet(QString::fromLatin1(dj::view::kRenameDialogStyle));
  connect(okButton, &QPushButton::clicked, this, &RenameDlg::accept);
  connect(cancelButton, &QPushButton::clicked, this, &RenameDlg::reject);
  // this-> is needed: the parameter of the same name was moved from and is empty by now.
  if (this->track) {
    // The file's name up to its first dot.
    nameEdit->setText(QFileInfo(this->track->absolutePath()).baseName());
  } else {
    setWindowTitle(title);
    nameEdit->setText(name);
  }
  nameEdit->selectAll();
}

void RenameDlg::accept() {
  const QString text = nameEdit->text();
  if (track) {
    if (!dj::dbase::YPlaylistDatabase::instance()->renameTrackFile(track, text)) {
      QMessageBox box(QMessageBox::NoIcon, QString(), tr("The file cannot be renamed"),
                      QMessageBox::Ok, this);
      box.setStyleSheet(QString::fromLatin1(dj::view::kRenameFailureStyle));
      dj::MessageBoxProvider::exec(box);
      nameEdit->selectAll();
      return;
    }
  } else {
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..")) {
      QMessageBox box(QMessageBox::NoIcon, tr("Rename Playlist"), tr("Please enter a name!"),
                      QMessageBox::Ok, this);
      box.setStyleSheet(QString::fromLatin1(dj::view::kDialogMessageBoxStyle));
      dj::MessageBoxProvider::exec(box);
      return;
    }
    // Set before accepted() is emitted, so that a slot connected to the signal can already read
    // it.
    newName = text;
  }
  emit accepted();
  close();
}
