#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "app/controlvalue.h"

namespace Ui {
class value_edit;
}

namespace dj {

// The modal dialog in which the user composes one action binding field by
// field (channel, action, kind and value, the momentary flag, the eight
// condition flags and the negative flag) while its binding text is shown
// live. Edits go straight into the caller's four variables; a caller that
// wants Cancel to leave its values alone passes copies and takes them over
// only when exec() returns Accepted. Anything the dialog cannot show (a pad
// channel, a number above the spin box's range, condition bits 8 to 30) is
// kept until the user changes that field.
class value_edit : public QDialog {
  Q_OBJECT
 public:
  value_edit(int* action, int* channel, control_value* value, int* conditions,
             QWidget* parent = nullptr);
  ~value_edit() override;

  // Takes the condition boxes into the caller's mask and shows the binding
  // text.
  void updateOutput();

 private slots:
  void on__deckComboBox_currentIndexChanged(int index);
  void on__actionComboBox_currentIndexChanged(int index);
  void on__typeComboBox_currentIndexChanged(int index);
  void on__valueIntSpinBox_valueChanged(int value);
  void on__valueStringLineEdit_textChanged(const QString& text);
  void on__temporaryYesRadioButton_clicked();
  void on__temporaryNoRadioButton_clicked();
  void on__condition1CheckBox_clicked();
  void on__condition2CheckBox_clicked();
  void on__condition3CheckBox_clicked();
  void on__condition4CheckBox_clicked();
  void on__condition5CheckBox_clicked();
  void on__condition6CheckBox_clicked();
  void on__condition7CheckBox_clicked();
  void on__condition8CheckBox_clicked();
  void on__negative_conditionsCheckBox_clicked();

 private:
  std::unique_ptr<Ui::value_edit> m_ui;
  int* m_action;
  int* m_channel;
  control_value* m_value;
  int* m_conditions;
  // False while the constructor fills the widgets: their signals then
  // change nothing.
  bool m_ready = false;
};

}  // namespace dj
