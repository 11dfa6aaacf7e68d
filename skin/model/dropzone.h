#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "dropzone": an area on which files are dropped for a deck or a
// sampler pad.
class dropzone : public table_record<dropzone> {
 public:
  static constexpr int kKind = 10;
  static std::span<const field<dropzone>> fields();

  dropzone() { reset_fields<dropzone>(*this, fields()); }

  int channel;
  int id;  // the view's reserved number
};

}  // namespace dj::model
