#include "skin/model/textzone.h"

namespace dj::model {

namespace {
using F = field<textzone>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
};
}  // namespace

std::span<const field<textzone>> textzone::fields() { return kFields; }

}  // namespace dj::model
