#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "textzone": a line of text.
class textzone : public table_record<textzone> {
 public:
  static constexpr int kKind = 8;
  static std::span<const field<textzone>> fields();

  textzone() { reset_fields<textzone>(*this, fields()); }
};

}  // namespace dj::model
