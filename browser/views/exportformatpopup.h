#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// Asks for the name of a playlist to save. Accepted with `playlistName`
// set when the name is ASCII letters and digits only and, should the
// playlist folder hold a file of that name, the user agreed to overwrite
// it. The caller saves the playlist (in format `formatIndex`, M3U).
class ExportFormatPopup : public QDialog {
  Q_OBJECT
 public:
  explicit ExportFormatPopup(QWidget* parent = nullptr);

  int formatIndex = 0;
  QString playlistName;
  QLineEdit* nameEdit;
  QPushButton* okButton;
  QPushButton* cancelButton;

 public slots:
  void currentIndexChanged(int) {}
  void accept() override;
  void reject() override { QDialog::reject(); }
};
