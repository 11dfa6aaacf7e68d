/*
 * Describes the logo's common size and position and its picture point, which is listed under
 * "size".
 */
#include "skin/model/logo.h"

namespace dj::model {

namespace {
using LogoField = field<logo>;
constexpr LogoField kLogoFields[] = {
    LogoField::common_size(),
    LogoField::common_pos(),
    LogoField::point("graph-pos", &logo::picture).under("size"),
};
}  // namespace

std::span<const field<logo>> logo::fields() { return kLogoFields; }

}  // namespace dj::model
