#pragma once

#include <QList>
#include <QStyledItemDelegate>

#include "app/keyboardbindings.h"

namespace dj {

// The keyboard page's table delegate: paints each row from the list of
// bindings the page edits (row i is entry i), records keys in the key
// column with a KeyboardShortcutWidget and reads typed binding text in the
// action column. A text that is no binding opens the binding dialog
// ("Invalid action string") on what could be read; cancelling it keeps
// the entry. Edits of rows the list no longer has change nothing.
class KeyboardShortcutItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  KeyboardShortcutItemDelegate(QList<keyboard_binding>* list, QWidget* parent);

 signals:
  // For a learn started from the table; the page connects it to its
  // Learn button's slot.
  void sendKeyboardLearn();

 public slots:
  void commitAndCloseKeyEditor();

 protected:
  bool eventFilter(QObject* editor, QEvent* event) override;

 public:
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  bool hasRow(int row) const { return row >= 0 && row < m_list->size(); }

  QList<keyboard_binding>* m_list;
};

}  // namespace dj
