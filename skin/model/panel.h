#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "panel" (older files: "pannel"): a switchable area. Its points
// are positions in the skin's texture where pictures of the panel's size
// lie; a negative coordinate means no such picture.
class panel : public table_record<panel> {
 public:
  static constexpr int kKind = kKindPanel;
  static std::span<const field<panel>> fields();

  panel() { reset_fields<panel>(*this, fields()); }

  bool visible;
  QString id;
  QString colour;  // a colour name for the background; empty for none
  QPoint normal;
  QPoint hidden_graphic;
  QPoint mask;
  QPoint deck_mask;
  int channel;
};

}  // namespace dj::model
