#pragma once

#include <QTabWidget>

// The effects page's tab widget, one tab per filter of the effect shown.
// It passes its tab bar's moves on, so the page can reorder the chain. The
// editor style sheet addresses it by this class name.
class FilterTabWidget : public QTabWidget {
  Q_OBJECT
 public:
  explicit FilterTabWidget(QWidget* parent = nullptr);

 signals:
  // A tab was dragged from one place to its neighbour.
  void tabMoved(int from, int to);
};
