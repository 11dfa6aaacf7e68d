#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "dropzone": an area that takes dropped files.
class dropzone : public table_record<dropzone> {
 public:
  static constexpr int kKind = 10;
  static std::span<const field<dropzone>> fields();

  dropzone() { reset_fields<dropzone>(*this, fields()); }
};

}  // namespace dj::model
