#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

#include "app/consoleid.h"
#include "controllers/mappingrecords.h"

namespace dj {

class MidiComboBox;

// The cell editor of a mapping row's control. Outside learn mode it offers
// the mapping's control names (a new name may be typed) and an "Edit"
// button that opens the control editor; in learn mode it only shows that
// it waits for the controller, and finishes on the next controller action.
class MidiCommandWidget : public QWidget {
  Q_OBJECT
 public:
  MidiCommandWidget(int row, const console_id& device, QMap<QString, MidiControl>* controls,
                    QWidget* parent = nullptr);

  int row() const { return m_row; }
  // Null when the widget was made in learn mode.
  MidiComboBox* combo() const { return m_combo; }

 signals:
  void editingFinished();

 public slots:
  void receive_midi_event();
  // Opens the control editor on the control the combo box names (a new one
  // when the mapping has none of that name); an accepted edit goes into the
  // control table and becomes the combo box's choice.
  void edit_midi_event();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void fillCombo(const QString& current);

  int m_row;
  MidiComboBox* m_combo = nullptr;
  QString m_waitingText;
  console_id m_device;
  QMap<QString, MidiControl>* m_controls;
};

}  // namespace dj
