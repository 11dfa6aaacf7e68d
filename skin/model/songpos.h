#pragma once

#include "skin/model/tablerecord.h"

namespace dj::model {

// Element "songpos": a deck's whole-track overview.
class songpos : public table_record<songpos> {
 public:
  static constexpr int kKind = 6;
  static std::span<const field<songpos>> fields();

  songpos() { reset_fields<songpos>(*this, fields()); }
};

}  // namespace dj::model
