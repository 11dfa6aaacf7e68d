#pragma once

#include <QComboBox>

namespace dj {

// The control choice of a mapping row. It leaves the mouse wheel to the
// table, so that scrolling through a long mapping never rebinds a row.
class MidiComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit MidiComboBox(QWidget* parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace dj
