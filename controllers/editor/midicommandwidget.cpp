/*
 * Builds one of two widgets, depending on learn mode at construction: an editable name list with
 * an edit button, or a painted waiting notice. A null m_combo marks the second kind from then on,
 * and the other methods test it rather than the current mode. Edited controls go straight into the
 * shared control table, while the row's binding is left to the delegate.
 */
#include "controllers/editor/midicommandwidget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "app/appsettings.h"
#include "app/messageboxprovider.h"
#include "controllers/editor/hidmessageedit.h"
#include "controllers/editor/midicombobox.h"
#include "controllers/editor/midimessageedit.h"
#include "controllers/mappingstore.h"
#include "controllers/midicontroller.h"

namespace dj {

namespace {

const char* const kEditButtonStyle =
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png); color:white;}"
    "QPushButton:hover {border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed {border-image:url(:/closeDialog/res/btn_pressed.png);}";

}  // namespace

MidiCommandWidget::MidiCommandWidget(int row, const console_id& device,
                                     QMap<QString, MidiControl>* controls, QWidget* parent)
    : QWidget(parent), m_row(row), m_device(device), m_controls(controls) {
  if (app_settings::published()->learn_mode) {
    // No choice here: the control comes from the controller itself.
    m_waitingText = tr("Waiting for MIDI input...");
    setAutoFillBackground(false);
    // Without a controller instance nothing is connected, and the notice stays until the cell is
    // closed in some other way.
    if (midi::MidiController* hub = midi::MidiController::existingInstance())
      connect(hub, &midi::MidiController::send_midi_action, this,
              &MidiCommandWidget::receive_midi_event);
    return;
  }

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  m_combo = new MidiComboBox(this);
  m_combo->setEditable(true);
  // Otherwise Enter would add the typed text to the list, although the control table has no such
  // entry.
  m_combo->setInsertPolicy(QComboBox::NoInsert);
  const QList<MidiBinding>& bindings = midiMappingStore::bindingsFor(m_device);
  // A row without a binding starts with an empty name.
  fillCombo(row >= 0 && row < bindings.size() ? bindings[row].control.name : QString());
  layout->addWidget(m_combo, 1);

  auto* edit = new QPushButton(tr("Edit"), this);
  edit->setObjectName(QStringLiteral("_editPushButton"));
  edit->setStyleSheet(QString::fromLatin1(kEditButtonStyle));
  QFont font = edit->font();
  font.setPointSizeF(font.pointSizeF() * 0.8);
  edit->setFont(font);
  edit->setMaximumWidth(24);
  // Clicking it must not take the focus from the cell being edited.
  edit->setFocusPolicy(Qt::NoFocus);
  connect(edit, &QPushButton::clicked, this, &MidiCommandWidget::edit_midi_event);
  layout->addWidget(edit);

  setFocusPolicy(Qt::NoFocus);
  // Focus given to the cell goes on to the combo box, so typing starts there.
  setFocusProxy(m_combo);
}

void MidiCommandWidget::fillCombo(const QString& current) {
  // The table's keys are already in sorted order.
  m_combo->clear();
  m_combo->addItems(m_controls->keys());
  // Case counts, as it does for the table's keys: "play" does not select "Play".
  const int index = m_combo->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
  m_combo->setCurrentIndex(index);
  // Choosing index -1 empties the edit field, so a name missing from the table has to be put back
  // as plain text.
  if (index < 0) m_combo->setEditText(current);
}

void MidiCommandWidget::receive_midi_event() { emit editingFinished(); }

void MidiCommandWidget::edit_midi_event() {
  if (!m_combo) return;
  const QString name = m_combo->currentText();
  MidiControl control;
  // An unknown name starts as an otherwise default control; a known one is replaced by its table
  // entry below.
  control.name = name;
  if (const auto known = m_controls->constFind(name); known != m_controls->constEnd())
    control = *known;

  MidiControl edited;
  bool accepted = false;
  if (m_device.hid) {
    hid_message_edit dialog(control, this);
    accepted = MessageBoxProvider::execDialog(dialog) == QDialog::Accepted;
    edited = dialog.control();
  } else {
    midi_message_edit dialog(control, this);
    accepted = MessageBoxProvider::execDialog(dialog) == QDialog::Accepted;
    edited = dialog.control();
  }
  // Done on cancel too, so that the cell being edited gets the focus back from the dialog.
  m_combo->setFocus();
  if (!accepted) return;
  // Replaces an entry of the same name. After a rename the control is added under the new name,
  // and the entry under the old name stays.
  m_controls->insert(edited.name, edited);
  fillCombo(edited.name);
}

// With a combo box the child widgets draw themselves; the notice is painted only in a widget made
// in learn mode.
void MidiCommandWidget::paintEvent(QPaintEvent* event) {
  if (m_combo) {
    QWidget::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0x80));
  QFont font = painter.font();
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, m_waitingText);
}

}  // namespace dj
