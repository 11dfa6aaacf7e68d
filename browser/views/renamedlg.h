#pragma once

#include <QDialog>
#include <QValidator>

#include "library/track.h"

class QLineEdit;
class QPushButton;

// What a file or playlist name may hold: none of \ / : * ? " < > | and no
// control character (NUL included), anywhere in the text, typed or pasted.
class QFNameValidator : public QValidator {
 public:
  QFNameValidator() = default;
  State validate(QString& input, int& pos) const override;
};

// Renames a track's file (track mode: the dialog renames it through the
// library and says so when that fails), or asks for a name (name mode:
// the caller reads `newName`, empty unless a name was accepted). "." and
// ".." are no names.
class RenameDlg : public QDialog {
  Q_OBJECT
 public:
  RenameDlg(dj::dbase::TrackPtr track, QWidget* parent, const QString& title, const QString& name);

  QString initialName;
  QString newName;
  dj::dbase::TrackPtr track;
  QLineEdit* nameEdit;
  QPushButton* okButton;
  QPushButton* cancelButton;

 public slots:
  void accept() override;
  void reject() override { QDialog::reject(); }
};
