#include "skin/model/slider.h"

namespace dj::model {

namespace {
using F = field<slider>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
};
}  // namespace

std::span<const field<slider>> slider::fields() { return kFields; }

}  // namespace dj::model
