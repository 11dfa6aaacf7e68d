#include "skin/model/panel.h"

namespace dj::model {

namespace {
using F = field<panel>;
constexpr F kFields[] = {
    F::text("id", &panel::id),
    F::yes_no("visible", &panel::visible, true),
    F::text("color", &panel::colour).saved(save_rule::not_empty),
    F::common_size(),
    F::common_pos(),
    F::point("normal", &panel::normal).older("down").under("size"),
    F::point("hidden-graphic", &panel::hidden_graphic).older("up").under("size"),
    F::point("mask", &panel::mask).under("size"),
    F::point("deck-mask", &panel::deck_mask).under("size"),
    F::channel(&panel::channel),
};
}  // namespace

std::span<const field<panel>> panel::fields() { return kFields; }

}  // namespace dj::model
