#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "group": elements collected under a name. A group has no
// rectangle of its own in the file: its common part keeps its defaults.
class group : public table_record<group> {
 public:
  static constexpr int kKind = kKindGroup;
  static std::span<const field<group>> fields();

  group() { reset_fields<group>(*this, fields()); }

  bool visible;
  QString id;
};

}  // namespace dj::model
