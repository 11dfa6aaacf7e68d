#pragma once

#include "skin/model/gesturebindings.h"
#include "skin/model/tablerecord.h"

namespace dj::model {

// The pictures, masks and thumb of a slider or two-axis slider: points of
// the skin's texture (a negative coordinate: no picture); the mask
// rectangle is in the element's own coordinates.
struct slider_pictures {
  QPoint normal{-1, -1};
  QPoint selected{-1, -1};
  QSize thumb_size{-1, -1};
  QPoint thumb_normal{-1, -1};
  QPoint thumb_hover{-1, -1};
  QPoint thumb_pushed{-1, -1};
  QPoint mask{-1, -1};
  QPoint deck_mask{-1, -1};
  QRect mask_rect;
  bool elliptic = false;

  // The children after "size" and "pos": "normal", "selected", the thumb,
  // "deck-mask", "thumb-size", "mask", "mask-rect" with its "elliptic".
  void save(QDomDocument& document, QDomElement& element) const;
  // "mask", "mask-rect", "deck-mask" and "elliptic" from the element.
  void load_masks(const QDomElement& element, QPoint own);
  // The thumb's pictures and size from the element's own children.
  void load_thumb(const QDomElement& element, QPoint own);
  // The entries "pos", "normal", "selected", "mask", "deck-mask" under a
  // "size" entry, then "mask-rect" with "elliptic".
  void add_entries(QList<property_entry>& entries, const control& record) const;
  // The picture names both sliders share; false for another name.
  bool set(const QString& name, const QVariant& value, control& record);
};

// Element "slider": a fader, knob or bar with one action, a main value
// and a value per gesture. Its shape is an orientation: 0 horizontal,
// 1 vertical, 2 circle, 3 round, 4 progress, 5 horizontal_double; its
// direction 0 up, 1 down, 2 left, 3 right, 4 cw, 5 ccw.
class slider : public table_record<slider> {
 public:
  static constexpr int kKind = 2;
  enum orientation_value { horizontal, vertical, circle, round, progress, horizontal_double };
  enum direction_value { up, down, left, right, cw, ccw };
  static std::span<const field<slider>> fields();

  slider() { reset_fields<slider>(*this, fields()); }

  void load(const QDomElement& element) override;
  QDomElement save(QDomDocument& document) const override;
  QList<property_entry> property_list() const override;
  void set_property(const QString& name, const QVariant& value) override;

  gesture_bindings bindings;
  slider_pictures pictures;
  int orientation = horizontal;
  int direction = up;
  bool relative = false;
  int anglemin = 0;
  int anglemax = 0;
  int sectsize = 0;
  int normal_frames = 1;
  int normal_frames_per_row = 0;  // 0: all in one row
  int hover_frames = 1;
  int hover_frames_per_row = 0;
  int thumb_sensibility = 0;
};

// "yes" in any case.
bool yes_icase(const QString& text);

}  // namespace dj::model
