/*
 * Holds the shared steps of element records: giving up a reference, reading and writing size and
 * position, and turning an action name into its number. Size and position go through the child
 * element helpers, so a record loaded without a "pos" child ends at (-1, -1) and writes none.
 */
#include "skin/model/control.h"

#include <QDomDocument>
#include <QDomElement>

#include "skin/model/childforms.h"

namespace dj::model {

void control::release() {
  // The record may be gone after this line, so a caller must not touch it without another
  // reference.
  if (--m_references == 0) delete this;
}

void control::load_common(const QDomElement& element) {
  const QSize size = read_size(element, QStringLiteral("size"));
  width = size.width();
  height = size.height();
  // x and y still hold the old position here: "+30" gives 30 on a new record but 60 when loaded
  // again.
  const QPoint pos = read_point(element, QStringLiteral("pos"), QPoint(x, y));
  x = pos.x();
  y = pos.y();
}

void control::save_common(QDomDocument& document, QDomElement& element) const {
  write_size(document, element, QStringLiteral("size"), width, height);
  write_point(document, element, QStringLiteral("pos"), x, y);
}

UIActionEnum control::action_from_name(const QString& name) {
  if (name.isEmpty()) return UI_nothing;
  for (const UIActionInfo& row : action_table()) {
    if (name == QLatin1String(row.name)) {
      // A table row that stands for nothing does not settle the name; the older names still get
      // their turn.
      if (row.id != UI_nothing) return static_cast<UIActionEnum>(row.id);
      break;
    }
  }
  // Older names, tried in this order after the table.
  static const struct {
    const char* name;
    UIActionEnum action;
  } kLegacy[] = {
      {"show_pannel", UI_show_panel},
      {"play_stutter", UI_play_pause},
      {"pause_stop", UI_pause},
      {"effect_activate", UI_toggle_effect},
      {"loop_move", UI_loop_shift},
      {"shift_loop", UI_loop_shift},
      {"effect_slider_1", UI_set_effect_param1},
      {"effect_slider_2", UI_set_effect_param2},
      {"effect_slider_3", UI_set_effect_param3},
      {"effect_slider_4", UI_set_effect_param4},
      {"effect_slider_5", UI_set_effect_param5},
      {"key_lock", UI_toggle_keylock},
  };
  for (const auto& row : kLegacy)
    if (name == QLatin1String(row.name)) return row.action;
  // "sample_volume_2" and the like.
  if (name.startsWith(QLatin1String("sample_volume"))) return UI_sample_volume;
  if (name == QLatin1String("sample_rec_loop")) return UI_sample_record;
  if (name == QLatin1String("save_sample")) return UI_sample_save;
  if (name == QLatin1String("sample_options")) return UI_sample_load;
  return UI_nothing;
}

}  // namespace dj::model
