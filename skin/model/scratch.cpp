#include "skin/model/scratch.h"

namespace dj::model {

namespace {
using F = field<scratch>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
};
}  // namespace

std::span<const field<scratch>> scratch::fields() { return kFields; }

}  // namespace dj::model
