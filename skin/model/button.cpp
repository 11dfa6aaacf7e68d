#include "skin/model/button.h"

namespace dj::model {

namespace {
using F = field<button>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
};
}  // namespace

std::span<const field<button>> button::fields() { return kFields; }

}  // namespace dj::model
