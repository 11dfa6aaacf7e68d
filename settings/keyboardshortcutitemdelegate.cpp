/*
 * Draws and edits a two-column table of keyboard bindings in which the list behind m_list, not the
 * model, holds the real data. Painting reads the list entry of the row directly. Editing a key
 * opens a widget that writes to the list itself, while an edited action text is parsed, or
 * corrected in a dialog, and then stored in the list by setModelData. Either way the model
 * afterwards receives just the text of the entry, so the two agree. The list can change while an
 * editor or dialog is open, so rows are checked with hasRow before use.
 */
#include "settings/keyboardshortcutitemdelegate.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>

#include "app/messageboxprovider.h"
#include "controllers/editor/valueedit.h"
#include "settings/keyboardshortcutwidget.h"

namespace dj {

namespace {

const char* const kDialogStyle =
    "QDialog{ font-weight=bold;border-width: 4px; "
    "background:#000000;}QAbstractButton{font-weight: bold;text-align: "
    "center;color:#E6E6E6}QLabel{font-weight: bold;color:#E6E6E6}QGroupBox{font-weight: "
    "bold;color:#E6E6E6}";

// Keeps the action text clear of the line drawn at the right edge of the key column.
constexpr int kTextMargin = 5;

}  // namespace

// The list is used through the pointer and not owned, so it has to outlive the delegate. The
// parent widget also serves as parent of the correction dialog.
KeyboardShortcutItemDelegate::KeyboardShortcutItemDelegate(QList<keyboard_binding>* list,
                                                           QWidget* parent)
    : QStyledItemDelegate(parent), m_list(list) {}

// The base class would take keys such as Tab, Enter and Escape as commands to commit or close the
// editor. Returning false hands them to the key editor; its other events, and those of other
// editors, keep the base handling.
bool KeyboardShortcutItemDelegate::eventFilter(QObject* editor, QEvent* event) {
  // Every key is the key editor's to record, Escape and Tab included.
  if (event->type() == QEvent::KeyPress && qobject_cast<KeyboardShortcutWidget*>(editor))
    return false;
  return QStyledItemDelegate::eventFilter(editor, event);
}

void KeyboardShortcutItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  const QRect cell = option.rect;
  if (index.column() == 0) {
    painter->save();
    painter->setPen(QPen(QColor(0x69, 0x81, 0x98), 2));
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->restore();
  }
  if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
    // The gradient runs from the left to the right edge of this one cell, so it starts afresh in
    // each column. It is filled before the text, which would otherwise be covered.
    QLinearGradient gradient(cell.topLeft(), cell.topRight());
    gradient.setColorAt(0, QColor(0x1f, 0x1c, 0x1e));
    gradient.setColorAt(1, QColor(0xb3, 0xb3, 0xb3));
    painter->fillRect(cell, gradient);
  }
  // A row without a list entry still gets its separator line and highlight, but no text.
  if (!hasRow(index.row())) return;
  const keyboard_binding& binding = m_list->at(index.row());
  painter->save();
  painter->setPen(Qt::white);
  painter->setFont(option.font);
  constexpr int wrap = Qt::TextWordWrap | Qt::TextWrapAnywhere;
  if (index.column() == 0)
    painter->drawText(cell, Qt::AlignCenter | wrap, binding.key.toString(QKeySequence::NativeText));
  else  // an action breaks between its fields, never inside a name or value
    painter->drawText(cell.adjusted(kTextMargin, 0, -kTextMargin, 0),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      keyboardBindingText(binding));
  painter->restore();
}

QWidget* KeyboardShortcutItemDelegate::createEditor(QWidget* parent,
                                                    const QStyleOptionViewItem& option,
                                                    const QModelIndex& index) const {
  if (index.column() != 0) return QStyledItemDelegate::createEditor(parent, option, index);
  // The key editor gets the list and the row so that it can store the key itself. Its
  // editingFinished signal is what commits and closes it, since its key presses bypass the base
  // class.
  auto* editor = new KeyboardShortcutWidget(m_list, index.row(), parent);
  connect(editor, &KeyboardShortcutWidget::editingFinished, this,
          &KeyboardShortcutItemDelegate::commitAndCloseKeyEditor);
  return editor;
}

void KeyboardShortcutItemDelegate::commitAndCloseKeyEditor() {
  // The editor is found through sender(), so this works just as a slot of a signal; called
  // directly it finds no editor and does nothing.
  auto* editor = qobject_cast<KeyboardShortcutWidget*>(sender());
  if (!editor) return;
  // Commit comes before close, because closing lets the view dispose of the editor whose data is
  // still needed.
  emit commitData(editor);
  emit closeEditor(editor);
}

void KeyboardShortcutItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                const QModelIndex& index) const {
  const int row = index.row();
  if (!hasRow(row)) return;
  if (index.column() == 0) {
    // The editor has stored the key already.
    model->setData(index, m_list->at(row).key.toString(QKeySequence::NativeText), Qt::EditRole);
    return;
  }
  auto* line = qobject_cast<QLineEdit*>(editor);
  // If the editor is not a line edit, the text the model already shows is parsed instead.
  const QString text = line ? line->text() : index.data().toString();
  UIActionEnum action = UI_nothing;
  int channel = 0;
  control_value value;
  // The entry is touched only after the whole text has been accepted, so a failed parse leaves the
  // binding as it was.
  if (parseBindingText(text, &action, &channel, &value)) {
    keyboard_binding& binding = (*m_list)[row];
    binding.action = action;
    binding.channel = channel;
    binding.value = value;
  } else {
    // The dialog edits an int, so the action is copied into one and cast back on acceptance. The
    // conditions exist just for the call and are not stored.
    int number = action;
    int conditions = 0;
    value_edit dialog(&number, &channel, &value, &conditions, qobject_cast<QWidget*>(parent()));
    dialog.setWindowTitle(tr("Invalid action string"));
    dialog.setStyleSheet(QString::fromLatin1(kDialogStyle));
    // The dialog runs events: the row may have gone meanwhile.
    if (MessageBoxProvider::execDialog(dialog) == QDialog::Accepted && hasRow(row)) {
      // The entry is looked up again by row here, since a reference taken before the dialog could
      // have become invalid.
      keyboard_binding& binding = (*m_list)[row];
      binding.action = static_cast<UIActionEnum>(number);
      binding.channel = channel;
      binding.value = value;
    }
  }
  // The cell text is rebuilt from the entry even after a cancel, so a rejected text is replaced by
  // that of the binding still in force. The model index is also made anew from the row, as the old
  // one may not have survived the dialog.
  if (hasRow(row))
    model->setData(model->index(row, index.column()), keyboardBindingText(m_list->at(row)),
                   Qt::EditRole);
}

bool KeyboardShortcutItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                               const QStyleOptionViewItem& option,
                                               const QModelIndex& index) {
  // Double clicks in the key column, or on a row without an entry, skip the base class and are
  // reported as not handled.
  if (event->type() == QEvent::MouseButtonDblClick && (!hasRow(index.row()) || index.column() == 0))
    return false;
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace dj
