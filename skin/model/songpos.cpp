#include "skin/model/songpos.h"

namespace dj::model {

namespace {
using F = field<songpos>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
};
}  // namespace

std::span<const field<songpos>> songpos::fields() { return kFields; }

}  // namespace dj::model
