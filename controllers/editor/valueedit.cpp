/*
 * Edits one binding in place through four pointers to the caller's variables, which must outlive
 * the dialog. The constructor fills the widgets while m_ready is false, then sets it and runs the
 * kind slot once. From then on each slot writes its own field, if it has one, and calls
 * updateOutput, which rebuilds the condition mask from the check boxes and shows the binding text.
 * Ok and Cancel only set the dialog's result and neither write nor undo a field.
 */
#include "controllers/editor/valueedit.h"

#include <QCheckBox>
#include <QMap>
#include <cmath>
#include <limits>

#include "app/conditionflags.h"
#include "app/uiactions.h"
#include "controllers/actionstring.h"
#include "controllers/mappingrecords.h"
#include "ui_valueedit.h"

namespace dj {

namespace {

// A number as the spin box can take it: whole, and 0 for what is no number.
int wholeNumber(double value) {
  // Infinities become 0 here too, not the int limits. A NaN would pass both comparisons below and
  // reach the cast, which is undefined for it.
  if (!std::isfinite(value)) return 0;
  // Clamping comes before the cast, which is undefined for values outside int. Within the range
  // the cast drops the fraction: 2.7 gives 2 and -2.7 gives -2.
  if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

constexpr int kNegativeConditions = int(midiConditionTable::kNegativeBit);

}  // namespace

value_edit::value_edit(int* action, int* channel, control_value* value, int* conditions,
                       QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::value_edit>()),
      m_action(action),
      m_channel(channel),
      m_value(value),
      m_conditions(conditions) {
  m_ui->setupUi(this);

  // Actions by name. A name holding a blank cannot travel in a binding text
  // (its token ends at the blank), so a binding made with it would be
  // written and then dropped at the next load: such actions are not offered.
  QMap<QString, int> actions;
  // The map sorts the names for the combo box; of several rows with one name, the first wins.
  for (const UIActionInfo& row : action_table()) {
    const QString name = QString::fromLatin1(row.name);
    if (name.contains(QLatin1Char(' ')) || actions.contains(name)) continue;
    actions.insert(name, row.id);
  }
  for (auto it = actions.cbegin(); it != actions.cend(); ++it)
    m_ui->_actionComboBox->addItem(it.key(), it.value());
  // An action that is not offered gives -1: the box then shows its first entry, while *m_action
  // keeps its value until another entry is picked.
  const int actionIndex = m_ui->_actionComboBox->findData(*m_action);
  if (actionIndex >= 0) m_ui->_actionComboBox->setCurrentIndex(actionIndex);

  for (int number : {kChannelActive, kChannelDefault, 1, 2})
    m_ui->_deckComboBox->addItem(channel_to_string(number), number);
  const int channelIndex = m_ui->_deckComboBox->findData(*m_channel);
  if (channelIndex >= 0) m_ui->_deckComboBox->setCurrentIndex(channelIndex);

  for (const control_kind_info& kind : control_kinds()) {
    if (kind.kind == CV_temporary) continue;
    m_ui->_typeComboBox->addItem(QString::fromLatin1(kind.name), kind.kind);
  }
  const int kindIndex = m_ui->_typeComboBox->findData(m_value->kind);
  if (kindIndex >= 0) m_ui->_typeComboBox->setCurrentIndex(kindIndex);

  // The slot ignores this while m_ready is false, so a value of 0.5 shows as 0 but stays 0.5 in
  // *m_value until the spin box changes.
  m_ui->_valueIntSpinBox->setValue(wholeNumber(m_value->value));
  m_ui->_valueStringLineEdit->setText(m_value->text);
  m_ui->_temporaryYesRadioButton->setChecked(m_value->temporary);
  m_ui->_temporaryNoRadioButton->setChecked(!m_value->temporary);

  connect(m_ui->_okPushButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_ui->_cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);

  // Must be set before the kind slot is called below, which would otherwise return at once and
  // leave the binding text unset.
  m_ready = true;
  QCheckBox* const boxes[] = {m_ui->_condition1CheckBox, m_ui->_condition2CheckBox,
                              m_ui->_condition3CheckBox, m_ui->_condition4CheckBox,
                              m_ui->_condition5CheckBox, m_ui->_condition6CheckBox,
                              m_ui->_condition7CheckBox, m_ui->_condition8CheckBox};
  // The boxes must be filled before the kind slot runs: it ends in updateOutput, which would take
  // unfilled boxes for cleared conditions and wipe the caller's bits. setChecked emits no clicked,
  // so filling them triggers nothing.
  for (int bit = 0; bit < 8; ++bit) boxes[bit]->setChecked(*m_conditions & (1 << bit));
  m_ui->_negative_conditionsCheckBox->setChecked(*m_conditions & kNegativeConditions);

  // Called directly because any index change above came while m_ready was false.
  on__typeComboBox_currentIndexChanged(m_ui->_typeComboBox->currentIndex());
}

value_edit::~value_edit() = default;

void value_edit::updateOutput() {
  const QCheckBox* boxes[] = {m_ui->_condition1CheckBox, m_ui->_condition2CheckBox,
                              m_ui->_condition3CheckBox, m_ui->_condition4CheckBox,
                              m_ui->_condition5CheckBox, m_ui->_condition6CheckBox,
                              m_ui->_condition7CheckBox, m_ui->_condition8CheckBox};
  // Clears only the bits that have a box. With the negative box clear and boxes 1 and 2 ticked,
  // 0x105 becomes 0x100 here and 0x103 after the loop.
  int mask = *m_conditions & ~(0xff | kNegativeConditions);
  for (int bit = 0; bit < 8; ++bit)
    if (boxes[bit]->isChecked()) mask |= 1 << bit;
  if (m_ui->_negative_conditionsCheckBox->isChecked()) mask |= kNegativeConditions;
  *m_conditions = mask;

  // The same writer as the mapping files, so the two never disagree.
  MidiBinding binding;
  // Taken from the caller's variables and not from the widgets, so the text also follows an action
  // or channel that the boxes do not list.
  binding.action = *m_action;
  binding.channel = *m_channel;
  binding.value = *m_value;
  binding.conditions = mask;
  m_ui->_outputStringLabel->setText(formatBinding(binding));
}

void value_edit::on__deckComboBox_currentIndexChanged(int index) {
  if (!m_ready) return;
  *m_channel = m_ui->_deckComboBox->itemData(index).toInt();
  updateOutput();
}

void value_edit::on__actionComboBox_currentIndexChanged(int index) {
  if (!m_ready) return;
  *m_action = m_ui->_actionComboBox->itemData(index).toInt();
  updateOutput();
}

void value_edit::on__typeComboBox_currentIndexChanged(int index) {
  if (!m_ready) return;
  const int kind = m_ui->_typeComboBox->itemData(index).toInt();
  m_value->kind = kind;
  // Kinds in neither group take no value, so the label and both fields are hidden.
  const bool number = kind == CV_increment || kind == CV_decrement || kind == CV_set;
  const bool text = kind == CV_string || kind == CV_range;
  m_ui->_valueLabel->setVisible(number || text);
  m_ui->_valueIntSpinBox->setVisible(number);
  m_ui->_valueStringLineEdit->setVisible(text);
  updateOutput();
}

void value_edit::on__valueIntSpinBox_valueChanged(int value) {
  if (!m_ready) return;
  m_value->value = value;
  updateOutput();
}

void value_edit::on__valueStringLineEdit_textChanged(const QString& text) {
  if (!m_ready) return;
  const int kind = m_ui->_typeComboBox->currentData().toInt();
  if (kind == CV_range) {
    // "0.2-0.8" sets the limits to 0.2 and 0.8. Text that does not split into exactly two parts,
    // such as "0.2" while typing, leaves the limits alone but is still stored as text below.
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() == 2) {
      m_value->range_min = parts.at(0).toFloat();
      m_value->range_max = parts.at(1).toFloat();
    }
  }
  if (kind == CV_range || kind == CV_string) m_value->text = text;
  updateOutput();
}

// clicked comes from the user, not from setChecked, so filling the form does not land here.
void value_edit::on__temporaryYesRadioButton_clicked() {
  if (!m_ready) return;
  m_value->temporary = true;
  updateOutput();
}

void value_edit::on__temporaryNoRadioButton_clicked() {
  if (!m_ready) return;
  m_value->temporary = false;
  updateOutput();
}

// The condition slots and the negative one carry no bit of their own: updateOutput rereads every
// box.
void value_edit::on__condition1CheckBox_clicked() {
  if (m_ready) updateOutput();
}
void value_edit::on__condition2CheckBox_clicked() {
  if (m_ready) updateOutput();
}
void value_edit::on__condition3CheckBox_clicked() {
  if (m_ready) updateOutput();
}
void value_edit::on__condition4CheckBox_clicked() {
  if (m_ready) updateOutput();
}
void value_edit::on__condition5CheckBox_clicked() {
  if (m_ready) updateOutput();
}
void value_edit::on__condition6CheckBox_clicked() {
  if (m_ready) updateOutput();
}
void value_edit::on__condition7CheckBox_clicked() {
  if (m_ready) updateOutput();
}
void value_edit::on__condition8CheckBox_clicked() {
  if (m_ready) updateOutput();
}
void value_edit::on__negative_conditionsCheckBox_clicked() {
  if (m_ready) updateOutput();
}

}  // namespace dj
