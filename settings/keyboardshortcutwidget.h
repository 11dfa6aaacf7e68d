#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "app/keyboardbindings.h"

namespace dj {

// The key cell's editor on the keyboard page: records the key pressed,
// with Shift, Ctrl and Alt, into one binding of the list the page edits.
// It opens showing "Press key"; a key goes in when it goes down, and
// releasing it (or a modifier) ends the edit. Every key but the modifiers,
// Num Lock and the keypad's Enter is recordable, Escape, Tab and Return
// included.
class KeyboardShortcutWidget : public QWidget {
  Q_OBJECT
 public:
  // Edits list[row]; a row the list no longer has is left alone.
  KeyboardShortcutWidget(QList<keyboard_binding>* list, int row, QWidget* parent = nullptr);

  QString text() const { return m_text; }
  int row() const { return m_row; }

 signals:
  void editingFinished();

 protected:
  // Tab and the window's shortcuts would take keys away from the editor.
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void record(const QKeyEvent* event);

  QList<keyboard_binding>* m_list;
  QString m_text;
  int m_row;
};

}  // namespace dj
