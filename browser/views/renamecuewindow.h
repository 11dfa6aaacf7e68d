#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTextEdit>

namespace dj::view {

// The small window in which a cue point gets its name: accepted by its
// "Done" button, on press.
class rename_cue_window : public QDialog {
  Q_OBJECT
 public:
  rename_cue_window(QWidget* parent, const QString& text);

  QString text() const { return textEdit.toPlainText(); }

 public slots:
  void done();

 public:
  using QDialog::done;

 private:
  QTextEdit textEdit{this};
  QPushButton doneButton{this};
};

}  // namespace dj::view
