#include "skin/model/logo.h"

namespace dj::model {

namespace {
using F = field<logo>;
constexpr F kFields[] = {
    F::common_size(),
    F::common_pos(),
    F::point("graph-pos", &logo::picture).under("size"),
};
}  // namespace

std::span<const field<logo>> logo::fields() { return kFields; }

}  // namespace dj::model
