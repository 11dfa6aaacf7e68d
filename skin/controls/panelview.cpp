/*
 * Paints a container's background from up to three sources: a flat colour, a picture, and a mask
 * tinted in the deck's colour. The constructors read these from a definition string or a record.
 * The tinted overlay is built in app_settings_changed, which runs on a skin settings change and at
 * the end of each resize_received, and paintEvent only draws what is ready.
 */
#include "skin/controls/panelview.h"

#include <QPainter>
#include <QPixmap>

#include "app/appsettings.h"
#include "skin/controls/definitionfields.h"
#include "skin/controls/texturecut.h"
#include "skin/model/panel.h"

namespace dj::view {

panel_view::panel_view(QWidget* parent, const QString& definition) : Virtual_panel(parent) {
  const DefinitionFields fields(definition);
  bool ok = false;
  const int group = fields.integer(3, &ok);
  // A missing or unreadable group becomes -1, the same value that build_record_views gives to
  // panels outside a group.
  m_group = ok ? group : -1;
  m_channel = fields.channel(0);
  const int visible = fields.integer(1, &ok);
  // Without a readable field the panel stays visible, the member's default; "0" hides it.
  if (ok) m_visible = visible != 0;
  setVisible(m_visible);
  m_name = fields.text(2);
  if (!fields.text(4).isEmpty()) {
    m_background = fields.colour(4);
    m_hasBackground = true;
    // The colour fills the whole panel, so Qt need not clear it before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &panel_view::app_settings_changed);
}

panel_view::panel_view(QWidget* parent, const model::panel& record, const QImage& texture,
                       int group)
    : Virtual_panel(parent) {
  m_group = group;
  m_channel = record.channel;
  m_name = record.id;
  if (!record.colour.isEmpty()) {
    m_background = QColor::fromString(record.colour);
    m_hasBackground = true;
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  m_design = design_in_parent(parent, record.geometry());
  setGeometry(m_design.rect());
  m_visible = record.visible;
  const QSize size = m_design.size();
  m_picture = cut_picture(texture, record.normal, size);
  // A panel with a hidden graphic is shown and hidden by its group alone.
  const bool hiddenGraphic = record.hidden_graphic.x() >= 0 && record.hidden_graphic.y() >= 0;
  if (!hiddenGraphic) setVisible(m_visible);
  m_mask = cut_bitmap(texture, record.deck_mask, size);
  setObjectName(QStringLiteral("panel_view ") + record.id);
  connect(&app_settings::instance(), &app_settings::settings_changed, this,
          &panel_view::app_settings_changed);
}

panel_view::~panel_view() = default;

void panel_view::resize_received(float zoom_x, float zoom_y) {
  // A panel without a design geometry keeps the place its form gave it.
  if (m_design.width >= 0 && m_design.height >= 0) setGeometry(m_design.scaled(zoom_x, zoom_y));
  // The overlay has the size of the panel, so it is rebuilt after the geometry is set.
  app_settings_changed(Settings_Skin);
}

void panel_view::app_settings_changed(SettingsCategory_enum category) {
  if (category != Settings_Skin || m_mask.isNull() || width() <= 0 || height() <= 0) return;
  QBitmap shape(size());
  // In a mask color0 is transparent, so the panel starts out fully clear and only the drawn mask
  // bits show colour.
  shape.fill(Qt::color0);
  {
    // The inner block ends the painter before the bitmap is used as a mask.
    QPainter painter(&shape);
    painter.drawPixmap(shape.rect(), m_mask);
  }
  QColor colour = Qt::white;
  if (m_channel == 1 || m_channel == 2) {
    // Channel 1 reads entry 0 and channel 2 entry 1; any other channel, or an invalid colour,
    // leaves the tint white.
    const QColor deck = app_settings::published()->deck_colors[std::size_t(m_channel - 1)];
    if (deck.isValid()) colour = deck;
  }
  QPixmap tinted(size());
  tinted.fill(colour);
  tinted.setMask(shape);
  m_overlay = tinted.toImage();
  update();
}

void panel_view::paintEvent(QPaintEvent*) {
  if (m_overlay.isNull() && m_picture.isNull() && !m_hasBackground) return;
  QPainter painter(this);
  const QRect target = rect();
  // The overlay lies under the picture, so it shows through only where the picture is transparent.
  // The flat colour is used when there is neither.
  if (!m_overlay.isNull()) painter.drawImage(target, m_overlay);
  if (!m_picture.isNull()) painter.drawImage(target, m_picture);
  if (m_overlay.isNull() && m_picture.isNull()) painter.fillRect(target, m_background);
}

}  // namespace dj::view
