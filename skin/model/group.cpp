#include "skin/model/group.h"

namespace dj::model {

namespace {
using F = field<group>;
constexpr F kFields[] = {
    F::yes_no("visible", &group::visible, true),
    F::text("id", &group::id),
};
}  // namespace

std::span<const field<group>> group::fields() { return kFields; }

}  // namespace dj::model
