#pragma once

#include <QWidget>

namespace dj::view {

// The frame around one loop-length button of the loop strip: outlined while
// its length is the deck's current loop length. A toggle of its button and
// a change of its own mark both go to the strip, which scrolls a newly
// checked length into view.
class loop_item_highlight : public QWidget {
  Q_OBJECT
 public:
  explicit loop_item_highlight(QWidget* parent = nullptr);

  bool checked() const { return m_checked; }
  // Marks or clears the outline and tells the strip.
  void set_checked(bool checked);

  static QColor outline_colour();

 signals:
  void send_value_checked(bool checked);

 public slots:
  // Passes the button's toggle on; the outline follows the engine only.
  void child_checked(bool checked);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_checked = false;
};

}  // namespace dj::view
