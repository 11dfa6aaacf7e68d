/*
 * Paints every tab in two passes: the style draws the empty tab, then the label is drawn over it
 * in bold white. The style's painter has to be gone before the second one opens, because a widget
 * takes one active painter at a time.
 */
#include "settings/verticaltabwidget.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

#include "app/appsettings.h"

namespace dj {

VerticalTabBar::VerticalTabBar(QWidget* parent) : QTabBar(parent) {}

void VerticalTabBar::paintEvent(QPaintEvent*) {
  const bool touch = app_settings::published()->touch_used;
  for (int i = 0; i < count(); ++i) {
    QStyleOptionTab option;
    QString text;
    QFont font;
    {
      // The style sheet draws the tab's background and border; the label
      // follows, unrotated.
      QStylePainter painter(this);
      initStyleOption(&option, i);
      text = option.text;
      // With the text cleared, the style draws no label of its own under ours.
      option.text.clear();
      painter.drawControl(QStyle::CE_TabBarTab, option);
      font = painter.font();
      if (touch) font.setPointSize(10);
    }
    QPainter painter(this);
    painter.setPen(Qt::white);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.drawText(tabRect(i), Qt::AlignLeft, text);
  }
}

VerticalTabWidget::VerticalTabWidget(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new VerticalTabBar());
}

}  // namespace dj
