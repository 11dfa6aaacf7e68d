#include "skin/model/visual.h"

namespace dj::model {

namespace {
using F = field<visual>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
};
}  // namespace

std::span<const field<visual>> visual::fields() { return kFields; }

}  // namespace dj::model
