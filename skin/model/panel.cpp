/*
 * Describes the panel's fields in one static table, which fields() hands out as a span and the
 * constructor resets from.
 */
#include "skin/model/panel.h"

namespace dj::model {

namespace {
using PanelField = field<panel>;
// The older name "up" goes with hidden_graphic here, though rhythm pairs it with its background.
constexpr PanelField kPanelFields[] = {
    PanelField::text("id", &panel::id),
    PanelField::yes_no("visible", &panel::visible, true),
    PanelField::text("color", &panel::colour).saved(save_rule::not_empty),
    PanelField::common_size(),
    PanelField::common_pos(),
    PanelField::point("normal", &panel::normal).older("down").under("size"),
    PanelField::point("hidden-graphic", &panel::hidden_graphic).older("up").under("size"),
    PanelField::point("mask", &panel::mask).under("size"),
    PanelField::point("deck-mask", &panel::deck_mask).under("size"),
    PanelField::channel(&panel::channel),
};
}  // namespace

std::span<const field<panel>> panel::fields() { return kPanelFields; }

}  // namespace dj::model
