#include "skin/model/rhythm.h"

namespace dj::model {

namespace {
using F = field<rhythm>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
};
}  // namespace

std::span<const field<rhythm>> rhythm::fields() { return kFields; }

}  // namespace dj::model
