#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "rhythm": a deck's scrolling waveform.
class rhythm : public table_record<rhythm> {
 public:
  static constexpr int kKind = 5;
  static std::span<const field<rhythm>> fields();

  rhythm() { reset_fields<rhythm>(*this, fields()); }
};

}  // namespace dj::model
