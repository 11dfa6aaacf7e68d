#include "skin/model/slider2d.h"

namespace dj::model {

namespace {
using F = field<slider2d>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
};
}  // namespace

std::span<const field<slider2d>> slider2d::fields() { return kFields; }

}  // namespace dj::model
