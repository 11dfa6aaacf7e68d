/*
 * Lays out a text field and a button by hand in a small tool window, and accepts the dialog when
 * the button goes down.
 */
#include "browser/views/renamecuewindow.h"

#include "browser/views/dialogstyles.h"

namespace dj::view {

rename_cue_window::rename_cue_window(QWidget* parent, const QString& text)
    : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(tr("Rename Cue"));
  // The field's 300 pixels and the button's 63 make up the width.
  setMaximumSize(363, 28);
  textEdit.setText(text);
  textEdit.setGeometry(0, 0, 300, 28);
  textEdit.setStyleSheet(QString::fromLatin1(kCueTextEditStyle));
  doneButton.setText(tr("Done"));
  doneButton.setGeometry(300, 0, 63, 28);
  doneButton.setStyleSheet(QString::fromLatin1(kCueButtonStyle));
  // done is overloaded with QDialog::done(int), so the version without arguments must be named.
  connect(&doneButton, &QPushButton::pressed, this, qOverload<>(&rename_cue_window::done));
  setStyleSheet(QString::fromLatin1(kCueWindowStyle));
}

void rename_cue_window::done() { accept(); }

}  // namespace dj::view
