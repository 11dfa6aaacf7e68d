#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace dj {

// A tab bar for the west side that draws its labels horizontally, at the
// top-left corner of each tab, in bold white.
class VerticalTabBar : public QTabBar {
  Q_OBJECT
 public:
  explicit VerticalTabBar(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A tab widget whose tab bar is a VerticalTabBar.
class VerticalTabWidget : public QTabWidget {
 public:
  explicit VerticalTabWidget(QWidget* parent = nullptr);
};

}  // namespace dj
