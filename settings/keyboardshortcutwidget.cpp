/*
 * Turns raw key events into a key sequence stored in one row of a list that the caller owns.
 * event() gets hold of keys before Qt's shortcut and focus handling can take them, the press and
 * release handlers filter them, and record() writes both the binding and the text to paint. A
 * release ends the edit by emitting editingFinished; the widget does not close itself.
 */
#include "settings/keyboardshortcutwidget.h"

#include <QKeyEvent>
#include <QPainter>

namespace dj {

namespace {

// Keys that are only part of a combination, or not a key of their own.
bool isModifierKey(int key) {
  return key == 0 || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta ||
         key == Qt::Key_Alt || key == Qt::Key_AltGr;
}

bool isKeypadEnter(const QKeyEvent* event) { return event->key() == Qt::Key_Enter; }

}  // namespace

KeyboardShortcutWidget::KeyboardShortcutWidget(QList<keyboard_binding>* list, int row,
                                               QWidget* parent)
    : QWidget(parent), m_list(list), m_text(tr("Press key")), m_row(row) {
  QFont italic = font();
  italic.setItalic(true);
  setFont(italic);
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background with this attribute, so paintEvent must fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool KeyboardShortcutWidget::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Accepting the override makes Qt deliver the combination as a normal key press instead of
      // firing a shortcut.
      event->accept();
      return true;
    case QEvent::KeyPress:
      // Called directly because QWidget::event would use Tab and Backtab to move the focus.
      keyPressEvent(static_cast<QKeyEvent*>(event));
      return true;
    default:
      return QWidget::event(event);
  }
}

void KeyboardShortcutWidget::record(const QKeyEvent* event) {
  if (m_row < 0 || m_row >= m_list->size()) return;
  // The keypad flag is dropped too, so a keypad 5 is stored like the 5 of the main block.
  constexpr Qt::KeyboardModifiers kept = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  const QKeySequence key(QKeyCombination(event->modifiers() & kept, Qt::Key(event->key())));
  (*m_list)[m_row].key = key;
  m_text = key.toString(QKeySequence::NativeText);
}

void KeyboardShortcutWidget::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (isModifierKey(event->key()) || isKeypadEnter(event) || event->key() == Qt::Key_NumLock)
    return;
  record(event);
  update();
}

void KeyboardShortcutWidget::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
  // A held key sends repeated releases, which would end the edit while it is still down.
  if (event->isAutoRepeat()) return;
  if (event->key() == Qt::Key_NumLock || isKeypadEnter(event)) return;
  if (!isModifierKey(event->key())) {
    record(event);
    update();
  }
  emit editingFinished();
}

void KeyboardShortcutWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::darkBlue);
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere, m_text);
}

}  // namespace dj
