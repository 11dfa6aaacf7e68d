/*
 * Picks the editor for a mapping cell and carries the result into the binding list, then rewrites
 * the cell from the binding so that the table shows what was really stored. Column 0 goes through
 * commitMidiData, column 1 through the action string parser, with value_edit as the dialog for
 * text that does not parse and for double clicks. Dialogs run an event loop, so the binding list
 * is fetched from the store again and the row checked again after one closes.
 */
#include "controllers/editor/midiactionitemdelegate.h"

#include <QLineEdit>
#include <QMouseEvent>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "controllers/actionstring.h"
#include "controllers/editor/midicombobox.h"
#include "controllers/editor/midicommandwidget.h"
#include "controllers/editor/valueedit.h"
#include "controllers/mappingstore.h"

namespace dj {

namespace {

void announce() { emit app_settings::instance().settings_changed(Settings_Midi); }

}  // namespace

// The control table is borrowed, not copied: it must outlive the delegate and stay at the same
// address.
MidiActionItemDelegate::MidiActionItemDelegate(const console_id& device,
                                               QMap<QString, MidiControl>* controls,
                                               QObject* parent)
    : QStyledItemDelegate(parent), m_device(device), m_controls(controls) {}

QWidget* MidiActionItemDelegate::dialogParent() const { return qobject_cast<QWidget*>(parent()); }

// Column 1 gets Qt's standard editor for the item's data. Columns past 1 get no editor and so
// cannot be edited.
QWidget* MidiActionItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
  if (index.column() == 0) {
    auto* editor = new MidiCommandWidget(index.row(), m_device, m_controls, parent);
    connect(editor, &MidiCommandWidget::editingFinished, this,
            &MidiActionItemDelegate::commitAndCloseMidiEditor);
    // Editors already destroyed have turned into null pointers; they are dropped here so that the
    // list does not grow with each edit. The list is mutable because Qt declares this method
    // const.
    m_open.removeAll(nullptr);
    m_open.append(editor);
    return editor;
  }
  if (index.column() == 1) return QStyledItemDelegate::createEditor(parent, option, index);
  return nullptr;
}

void MidiActionItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // The command widget fills itself from the row's binding.
  if (index.column() == 0) return;
  QStyledItemDelegate::setEditorData(editor, index);
}

void MidiActionItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                          const QModelIndex& index) const {
  QList<MidiBinding>& bindings = midiMappingStore::bindingsFor(m_device);
  const int row = index.row();
  const bool known = row >= 0 && row < bindings.size();

  // The cell takes the name held by the binding, not the text typed. If the name was refused, the
  // former name comes back.
  if (index.column() == 0) {
    if (auto* command = qobject_cast<MidiCommandWidget*>(editor)) commitMidiData(command);
    if (known) model->setData(index, bindings[row].control.name);
    return;
  }
  if (index.column() != 1) return;

  auto* line = qobject_cast<QLineEdit*>(editor);
  if (!line) return;
  const QString text = line->text();
  model->setData(index, text);
  if (!known) return;

  // These start at zero and are filled by the parser. When it fails, the dialog opens on whatever
  // it left in them.
  int action = 0;
  int channel = 0;
  control_value value;
  int conditions = 0;
  if (parseActionString(text, &action, &channel, &value, &conditions)) {
    MidiBinding& binding = bindings[row];
    binding.action = action;
    binding.channel = channel;
    binding.value = value;
    binding.conditions = conditions;
  } else {
    value_edit dialog(&action, &channel, &value, &conditions, dialogParent());
    dialog.setWindowTitle(tr("Invalid action string"));
    if (MessageBoxProvider::execDialog(dialog) == QDialog::Accepted) {
      // The dialog may have run events: look the row up again.
      QList<MidiBinding>& now = midiMappingStore::bindingsFor(m_device);
      if (row < now.size()) {
        now[row].action = action;
        now[row].channel = channel;
        now[row].value = value;
        now[row].conditions = conditions;
      }
    }
  }
  // Runs after a cancelled dialog too: the binding is then unchanged, and its own text replaces
  // the unreadable text set above.
  model->setData(index, formatActionString(row, m_device));
  announce();
}

// Ends without a change in learn mode, where the control comes from the controller, and for an
// editor without a combo box. An unknown name first has to be defined in the control editor; if
// that is cancelled, the binding keeps its old control.
void MidiActionItemDelegate::commitMidiData(MidiCommandWidget* editor) const {
  if (app_settings::published()->learn_mode) return;
  MidiComboBox* combo = editor->combo();
  if (!combo) return;
  const QString name = combo->currentText();
  // A cell left blank binds nothing; it opens no editor for a nameless control.
  if (name.isEmpty()) return;
  if (!m_controls->contains(name)) {
    editor->edit_midi_event();
    // The combo box is read again because the control may have been renamed in the dialog: typed
    // as "Play" and accepted as "Play A", it is "Play A" that gets bound.
    if (!m_controls->contains(combo->currentText())) return;
  }
  QList<MidiBinding>& bindings = midiMappingStore::bindingsFor(m_device);
  const int row = editor->row();
  if (row < 0 || row >= bindings.size()) return;
  // value() returns a copy, which this reference keeps alive to the end of the method.
  const MidiControl& control = m_controls->value(combo->currentText());
  // Controls are compared, not names, and an equal one causes no announcement.
  if (bindings[row].control == control) return;
  bindings[row].control = control;
  announce();
}

// Works only as a slot, since the editor is taken from sender(); called directly it finds none and
// returns. The commit has to come before the close, because the view lets go of the editor on
// closeEditor.
void MidiActionItemDelegate::commitAndCloseMidiEditor() {
  auto* editor = qobject_cast<QWidget*>(sender());
  if (!editor) return;
  emit commitData(editor);
  emit closeEditor(editor);
  announce();
}

void MidiActionItemDelegate::closeOpenEditors() {
  // Works on a copy with the member already cleared, because the signals can run code that opens
  // or closes editors and so changes m_open during the loop.
  const QList<QPointer<MidiCommandWidget>> open = m_open;
  m_open.clear();
  for (const QPointer<MidiCommandWidget>& editor : open) {
    if (!editor) continue;
    emit commitData(editor);
    // Checked a second time: the commit can open a dialog, and the editor may be gone when it
    // returns.
    if (editor) emit closeEditor(editor);
  }
}

// A double click on an action opens the dialog instead of the line editor; returning true tells
// the view that the event is used up. Other events, and rows without a binding, take the standard
// path.
bool MidiActionItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                         const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonDblClick || index.column() != 1)
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  const int row = index.row();
  if (row < 0 || row >= midiMappingStore::bindingsFor(m_device).size())
    return QStyledItemDelegate::editorEvent(event, model, option, index);

  int action = 0;
  int channel = 0;
  control_value value;
  int conditions = 0;
  parseActionString(index.data().toString(), &action, &channel, &value, &conditions);
  value_edit dialog(&action, &channel, &value, &conditions, dialogParent());
  dialog.setWindowTitle(tr("Edit action"));
  if (MessageBoxProvider::execDialog(dialog) == QDialog::Accepted) {
    QList<MidiBinding>& bindings = midiMappingStore::bindingsFor(m_device);
    if (row < bindings.size()) {
      bindings[row].action = action;
      bindings[row].channel = channel;
      bindings[row].value = value;
      bindings[row].conditions = conditions;
      announce();
    }
  }
  model->setData(index, formatActionString(row, m_device));
  return true;
}

}  // namespace dj
