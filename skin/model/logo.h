#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "logo": a static picture.
class logo : public table_record<logo> {
 public:
  static constexpr int kKind = 0;
  static std::span<const field<logo>> fields();

  logo() { reset_fields<logo>(*this, fields()); }
};

}  // namespace dj::model
