#pragma once

#include "skin/model/gesturebindings.h"
#include "skin/model/tablerecord.h"
#include "skin/model/textformat.h"

namespace dj::model {

// Element "button": a push or toggle button bound to one action on one
// channel, with a value per gesture, up to seven state pictures, a click
// mask and an optional caption. Pictures are points of the skin's texture
// (a negative coordinate: no picture); the mask rectangle is in the
// button's own coordinates.
class button : public table_record<button> {
 public:
  static constexpr int kKind = 1;
  static std::span<const field<button>> fields();

  button() { reset_fields<button>(*this, fields()); }

  void load(const QDomElement& element) override;
  QDomElement save(QDomDocument& document) const override;
  QList<property_entry> property_list() const override;
  void set_property(const QString& name, const QVariant& value) override;

  gesture_bindings bindings;
  QPoint normal;
  QPoint hover;
  QPoint pressed;
  QPoint selected;
  QPoint selected_hover;
  QPoint selected_pressed;
  QPoint custom;
  QPoint deck_mask;
  QPoint mask;
  QRect mask_rect;
  bool elliptic;
  // The caption; its dx, dy and width place it against the button.
  text_format caption;
};

}  // namespace dj::model
