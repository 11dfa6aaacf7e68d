#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QStyledItemDelegate>

#include "app/consoleid.h"
#include "controllers/mappingrecords.h"

namespace dj {

class MidiCommandWidget;

// The cell editing of a mapping table: the control column through a
// MidiCommandWidget, the "Action" column as binding text. Every edit goes
// straight into the device's binding list in the mapping store (row n is
// binding n) and is announced as a controller settings change.
class MidiActionItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  MidiActionItemDelegate(const console_id& device, QMap<QString, MidiControl>* controls,
                         QObject* parent = nullptr);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // Commits and closes the control cell editors still open.
  void closeOpenEditors();

 public slots:
  void commitAndCloseMidiEditor();

 private:
  // The row's binding takes the control the editor's combo box names.
  void commitMidiData(MidiCommandWidget* editor) const;
  QWidget* dialogParent() const;

  console_id m_device;
  QMap<QString, MidiControl>* m_controls;
  mutable QList<QPointer<MidiCommandWidget>> m_open;
};

}  // namespace dj
