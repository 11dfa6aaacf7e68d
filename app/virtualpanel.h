#pragma once

#include <QString>
#include <QWidget>

namespace dj {

// A named skin panel that panel actions show, hide and switch. Panels of one
// exclusive group hide each other.
class Virtual_panel : public QWidget {
  Q_OBJECT
 public:
  explicit Virtual_panel(QWidget* parent = nullptr) : QWidget(parent) {}

  virtual QString name() const = 0;
  virtual int group() const = 0;  // -1 for no group
};

}  // namespace dj
