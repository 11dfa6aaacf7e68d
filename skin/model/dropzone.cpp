#include "skin/model/dropzone.h"

namespace dj::model {

namespace {
using F = field<dropzone>;
constexpr F kFields[] = {
    F::integer("id", &dropzone::id),
    F::common_size(),
    F::common_pos(),
    F::channel(&dropzone::channel),
};
}  // namespace

std::span<const field<dropzone>> dropzone::fields() { return kFields; }

}  // namespace dj::model
