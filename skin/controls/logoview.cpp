/*
 * Shows one picture, kept twice: the source as loaded or cut, and the scaled copy that paintEvent
 * draws. resize_received remakes the copy.
 */
#include "skin/controls/logoview.h"

#include <QPainter>

#include "skin/controls/definitionfields.h"
#include "skin/controls/skinimages.h"
#include "skin/controls/texturecut.h"
#include "skin/model/logo.h"

namespace dj::view {

logo_view::logo_view(QWidget* parent, const QString& definition) : QWidget(parent) {
  const DefinitionFields fields(definition);
  m_source = SkinImages::load(fields.text(0), QStringLiteral(".png"));
  setMinimumSize(m_source.size());
  setMaximumSize(m_source.size());
  m_shown = m_source;
}

logo_view::logo_view(QWidget* parent, const model::logo& record, const QImage& texture)
    : QWidget(parent, Qt::WindowFlags()) {
  m_design = design_in_parent(parent, record.geometry());
  setGeometry(m_design.rect());
  m_source = cut_picture(texture, record.picture, m_design.size());
  setObjectName(QStringLiteral("logo_view"));
}

void logo_view::resize_received(float sx, float sy) {
  if (!m_source.isNull()) {
    // Scaled from the source each time, so repeated resizes do not add up their losses. Only sy
    // counts and the width follows the picture's proportions: 100 x 40 at sy 1.5 becomes 150 x 60,
    // whatever sx is.
    m_shown = m_source.scaledToHeight(int(m_source.height() * double(sy)), Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  setGeometry(m_design.scaled(sx, sy));
}

void logo_view::paintEvent(QPaintEvent*) {
  if (m_source.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), m_shown);
}

}  // namespace dj::view
