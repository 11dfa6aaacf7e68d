#pragma once

#include <QString>
#include <QStyledItemDelegate>

class QTableView;

namespace dj {

// Paints the browser page's colour preview as the library table will look:
// even rows in the highlight colour, odd rows in a gradient brightened by
// the intensity, a separator on each cell's right edge.
class sampleTableViewItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Neither repaints; the page repaints the preview.
  void setColorName(const QString& name) { m_colorName = name; }
  void setIntensity(float intensity) { m_intensity = intensity; }
  QString colorName() const { return m_colorName; }
  float intensity() const { return m_intensity; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QString m_colorName = QStringLiteral("#1F1F1F");
  float m_intensity = 0.15f;  // 0..1
};

// The preview's style sheets for the highlight colour name H.
struct PreviewStyleSheets {
  QString header;  // the horizontal header's
  QString table;   // the table's
};
PreviewStyleSheets browserPreviewStyleSheets(const QString& highlight);

// Gives the preview table its three empty rows under "Title", "Album" and
// "BPM" (the model is the table's child), its palette in the factory
// highlight colour, no selection, no grid, no scroll bars and rows one
// font high plus 4 pixels.
void setupColorPreview(QTableView* table);

// The slider position of an intensity (0..1): rounded, so that a stored
// value reads back the same after a save.
int intensitySliderPosition(float intensity);

}  // namespace dj
