#pragma once

#include <QObject>

// Watches every event of the application to open the on-screen keyboard for
// text fields once the program has been used by touch. It never swallows an
// event.
class AppEventFilter : public QObject {
  Q_OBJECT
 public:
  explicit AppEventFilter(QObject* parent = nullptr);
  ~AppEventFilter() override;

  bool eventFilter(QObject* watched, QEvent* event) override;
};
