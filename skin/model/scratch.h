#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "scratch": an area on which the mouse scratches a deck. The mask
// and its rectangle are in window coordinates; "elliptic" is an attribute
// of the rectangle's child.
class scratch : public table_record<scratch> {
 public:
  static constexpr int kKind = 7;
  static std::span<const field<scratch>> fields();

  scratch() { reset_fields<scratch>(*this, fields()); }

  void load(const QDomElement& element) override;
  QDomElement save(QDomDocument& document) const override;

  int channel;
  QPoint mask;
  QRect mask_rect;
  bool elliptic;
};

// The "mask-rect" child's "elliptic": "yes" in any case sets the flag,
// anything else leaves it. Shared by the records with a mask rectangle.
void load_elliptic(const QDomElement& element, bool& elliptic);
// "elliptic" on the "mask-rect" child, when that child was written.
void save_elliptic(QDomElement& element, bool elliptic);

}  // namespace dj::model
