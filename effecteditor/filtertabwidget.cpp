/*
 * Passes the tab bar's move signal on as the widget's own.
 */
#include "effecteditor/filtertabwidget.h"

#include <QTabBar>

FilterTabWidget::FilterTabWidget(QWidget* parent) : QTabWidget(parent) {
  connect(tabBar(), &QTabBar::tabMoved, this, &FilterTabWidget::tabMoved);
}
