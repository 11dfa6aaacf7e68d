#include "skin/model/browser.h"

namespace dj::model {

namespace {
using F = field<browser>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
};
}  // namespace

std::span<const field<browser>> browser::fields() { return kFields; }

}  // namespace dj::model
