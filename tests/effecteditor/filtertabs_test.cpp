// The filter tab widget's moves and close requests, and the corner style
// that keeps the "+" button in its own square.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include "effecteditor/alwaysshowcornerwidgetstyle.h"
#include "effecteditor/filtertabwidget.h"

namespace dj::audio {
namespace {

TEST(FilterTabs, MovesArePassedOnAndClosingIsOnlyRequested) {
  FilterTabWidget tabs;
  tabs.setTabsClosable(true);
  tabs.setMovable(true);
  for (const char* name : {"A", "B", "C"}) tabs.addTab(new QLabel(name), name);
  QSignalSpy moved(&tabs, &FilterTabWidget::tabMoved);
  QSignalSpy closing(&tabs, &QTabWidget::tabCloseRequested);
  tabs.tabBar()->moveTab(0, 1);
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved[0][0].toInt(), 0);
  EXPECT_EQ(moved[0][1].toInt(), 1);
  qobject_cast<QAbstractButton*>(tabs.tabBar()->tabButton(2, QTabBar::RightSide))->click();
  ASSERT_EQ(closing.count(), 1);
  EXPECT_EQ(closing[0][0].toInt(), 2);
  EXPECT_EQ(tabs.count(), 3);
}

// Only the corner widget gets the square at the top right; the tab bar ends
// left of it; everything else is the base style's. An unknown style name
// forwards to the application's style.
TEST(FilterTabs, CornerSquare) {
  for (const QString& base : {QApplication::style()->name(), QStringLiteral("no-such-style")}) {
    SCOPED_TRACE(base.toStdString());
    AlwaysShowCornerWidgetStyle style(base);
    FilterTabWidget tabs;
    tabs.resize(300, 200);
    for (const char* name : {"ParamEQ", "BitCrush", "ChorusFlanger", "Reverb", "Dynamics"})
      tabs.addTab(new QLabel(name), name);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(&tabs);
    option.rect = tabs.rect();
    option.tabBarSize = QSize(400, 24);
    option.rightCornerWidgetSize = QSize(24, 24);
    EXPECT_EQ(style.subElementRect(QStyle::SE_TabWidgetRightCorner, &option, &tabs),
              QRect(QPoint(278, 0), QPoint(301, 23)));
    const QRect bar = style.subElementRect(QStyle::SE_TabWidgetTabBar, &option, &tabs);
    EXPECT_LT(bar.right(), 278);
    EXPECT_GT(bar.width(), 24) << "not squeezed into the square";
    QStyle* plain =
        base == QApplication::style()->name() ? QApplication::style() : style.baseStyle();
    EXPECT_EQ(style.subElementRect(QStyle::SE_TabWidgetTabPane, &option, &tabs),
              plain->subElementRect(QStyle::SE_TabWidgetTabPane, &option, &tabs));
    EXPECT_EQ(style.subElementRect(QStyle::SE_TabWidgetRightCorner, &option, nullptr),
              plain->subElementRect(QStyle::SE_TabWidgetRightCorner, &option, nullptr));
  }
}

}  // namespace
}  // namespace dj::audio
