/*
 * Lists the grabzone's fields, just the common size and position, for the constructor to reset
 * from.
 */
#include "skin/model/grabzone.h"

namespace dj::model {

namespace {
using GrabZoneField = field<grabzone>;
constexpr GrabZoneField kGrabZoneFields[] = {
    GrabZoneField::common_size(),
    GrabZoneField::common_pos(),
};
}  // namespace

std::span<const field<grabzone>> grabzone::fields() { return kGrabZoneFields; }

}  // namespace dj::model
