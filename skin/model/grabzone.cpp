#include "skin/model/grabzone.h"

namespace dj::model {

namespace {
using F = field<grabzone>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
};
}  // namespace

std::span<const field<grabzone>> grabzone::fields() { return kFields; }

}  // namespace dj::model
