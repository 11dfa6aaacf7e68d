/*
 * Describes the group's two fields, visible (true by default) and id, which the constructor resets
 * through fields().
 */
#include "skin/model/group.h"

namespace dj::model {

namespace {
using GroupField = field<group>;
constexpr GroupField kGroupFields[] = {
    GroupField::yes_no("visible", &group::visible, true),
    GroupField::text("id", &group::id),
};
}  // namespace

std::span<const field<group>> group::fields() { return kGroupFields; }

}  // namespace dj::model
