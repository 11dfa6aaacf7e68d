/*
 * Provides the look of the browser page's colour preview: the delegate that paints the rows, the
 * style sheets for header and table, and the set-up of the small sample table. The delegate reads
 * its colour and intensity afresh at each paint, so a new value shows at the next repaint. The
 * style sheets take the colour as text, and are built separately from the delegate.
 */
#include "settings/sampletableviewitemdelegate.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <cmath>

namespace dj {

namespace {

const char* const kFactoryHighlight = "#1F1F1F";

// A component brightened by the intensity, clamped to 255.
int brighten(int component, float intensity) {
  // The result is cut, not rounded: 31 at intensity 0.15 gives 35.65, so 35. Without the limit a
  // bright component could leave QColor's range of 0 to 255.
  const float value = float(component) + float(component) * intensity;
  return std::min(255, int(value));
}

}  // namespace

void sampleTableViewItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  painter->save();
  QStyleOptionViewItem copy(option);
  const QColor base(m_colorName);
  // Rows count from 0, so the first and third sample rows are flat and the second has the
  // gradient.
  if (index.row() % 2 == 0) {
    painter->fillRect(option.rect, base);
  } else {
    const QColor left(brighten(base.red(), m_intensity), brighten(base.green(), m_intensity),
                      brighten(base.blue(), m_intensity));
    // The right end is a darker form of the left, with blue reduced least: 35, 35, 35 becomes 13,
    // 12, 25.
    const QColor right(int(float(left.red()) / 2.6f), int(float(left.green()) / 2.7f),
                       int(float(left.blue()) / 1.4f), 255);
    QLinearGradient gradient(0, 0.5, 1, 0.5);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, left);
    gradient.setColorAt(1, right);
    painter->fillRect(option.rect, gradient);
  }
  const QPen previous = painter->pen();
  painter->setPen(QPen(QColor("#698198"), 1));
  // The line goes 1000 pixels past the cell, so that below the last row it can continue into the
  // empty part of the table.
  painter->drawLine(option.rect.topRight(),
                    QPoint(option.rect.right(), option.rect.bottom() + 1000));
  painter->setPen(previous);
  // The base class paints last, so that the item's text lies on top of the fill.
  QStyledItemDelegate::paint(painter, copy, index);
  painter->restore();
}

QSize sampleTableViewItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  return QStyledItemDelegate::sizeHint(option, index);
}

// The name h is pasted into the style sheets as it stands, so it must be a colour that Qt style
// sheets understand, such as "#1F1F1F".
PreviewStyleSheets browserPreviewStyleSheets(const QString& h) {
  PreviewStyleSheets sheets;
  sheets.header =
      "QHeaderView{background: transparent;}QHeaderView::section {background-color: "
      "qlineargradient(x1:0,y1:1,x2:1,y2:1, stop:0 #499EB5, stop:1 #1C1A1E) "
      ";padding-right:4px;padding-left:4px;border-bottom:0px solid " +
      h + ";border-top:0px solid " + h + ";border-left:1px solid " + h +
      ";border-right: 1px solid " + h +
      ";  margin-top:0px;margin-left:2px;margin-right:2px;margin-bottom:0px;color:white;}";
  sheets.table = "QTableView {background:" + h + ";}";
  return sheets;
}

void setupColorPreview(QTableView* table) {
  auto* model = new QStandardItemModel(3, 3, table);
  const char* const titles[] = {"Title", "Album", "BPM"};
  // The titles are looked up in the context of dj::settings_browser; where that has no
  // translation, the English word is shown. The model takes ownership of the header items.
  for (int column = 0; column < 3; ++column)
    model->setHorizontalHeaderItem(column, new QStandardItem(QCoreApplication::translate(
                                               "dj::settings_browser", titles[column])));
  table->setModel(model);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setShowGrid(false);
  // The vertical header sets the row height even though it is hidden below.
  table->verticalHeader()->setDefaultSectionSize(
      QFontMetrics(table->verticalHeader()->font()).height() + 4);
  table->setSortingEnabled(false);
  QPalette palette = table->palette();
  // All three groups get the same colours, so the preview doesn't change when the window loses
  // focus or the table is disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, QColor(kFactoryHighlight));
    palette.setColor(group, QPalette::WindowText, Qt::white);
    palette.setColor(group, QPalette::BrightText, Qt::white);
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
    palette.setColor(group, QPalette::Midlight, Qt::transparent);
    palette.setColor(group, QPalette::Dark, Qt::transparent);
    palette.setColor(group, QPalette::Mid, Qt::transparent);
  }
  table->setPalette(palette);
  table->horizontalHeader()->setPalette(palette);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->verticalHeader()->hide();
}

// A plain cast would lose a step: 0.59f * 100 comes out just under 59 and would be cut to 58.
int intensitySliderPosition(float intensity) { return int(std::lround(intensity * 100.0f)); }

}  // namespace dj
