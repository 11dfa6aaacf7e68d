#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "browser": the look of the library panel. A colour attribute
// that is empty reads as the panel's default for it.
class browser : public table_record<browser> {
 public:
  static constexpr int kKind = 4;
  static constexpr int kThumbWidth = 14;
  static constexpr int kThumbHeight = 6;
  static std::span<const field<browser>> fields();

  browser() { reset_fields<browser>(*this, fields()); }

  void load(const QDomElement& element) override;
  QDomElement save(QDomDocument& document) const override;
  QList<property_entry> property_list() const override;

  QFont main_font;
  QColor main_font_colour;
  QColor main_font_colour_over;
  QColor main_font_colour_selected;
  QFont options_font;
  QColor options_font_colour;
  QColor options_font_colour_over;
  QColor options_font_colour_selected;
  QColor background_colour;
  QColor stripes_colour;
  QColor highlight_colour;
  bool deck_browser;
  int thumb_height;
  int thumb_width;
  int channel;
};

}  // namespace dj::model
