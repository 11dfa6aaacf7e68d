/*
 * Handles a slider that drives two actions, one per axis. load and set_property give both axes the
 * same channel, value and gestures and let only the main action differ, so save and property_list
 * take the shared part from the vertical axis alone. Code that changed the shared part on the
 * horizontal axis only would see that change missing from the saved file. Pictures, masks and the
 * thumb go through slider_pictures, which also applies edits of position and size.
 */
#include "skin/model/slider2d.h"

#include <QDomDocument>
#include <algorithm>

#include "skin/model/childforms.h"

namespace dj::model {

namespace {
using Slider2dField = field<slider2d>;
constexpr Slider2dField kSlider2dFields[] = {
    Slider2dField::common_size(),
    Slider2dField::common_pos(),
};

// "chann" only (the two-axis slider has no "chan" form).
int read_chann(const QDomElement& element) {
  const QString text = element.attribute(QStringLiteral("chann"));
  // The two words map to 0 and -1; any other text, an empty or missing attribute included, goes to
  // read_number.
  if (text == QLatin1String("default")) return 0;
  if (text == QLatin1String("active")) return -1;
  return read_number(text);
}

}  // namespace

std::span<const field<slider2d>> slider2d::fields() { return kSlider2dFields; }

void slider2d::load(const QDomElement& element) {
  const int channel = read_chann(element);
  const control_value value = parse_control_value(element.attribute(QStringLiteral("value")));
  for (auto [axis, name] : {std::pair{&horizontal, "actionH"}, std::pair{&vertical, "actionV"}}) {
    axis->main.action = action_from_name(element.attribute(QLatin1String(name)));
    axis->main.channel = channel;
    axis->main.value = value;
    load_gesture_values(*axis, element);
  }
  // Only turns the flag on; a missing attribute or "no" keeps the value already held.
  if (yes_icase(element.attribute(QStringLiteral("relative")))) relative = true;
  const QString sensibility = element.attribute(QStringLiteral("thumb-sensibility"));
  if (!sensibility.isEmpty()) thumb_sensibility = read_number(sensibility);
  load_common(element);
  // x and y have to be loaded by load_common before this, since the points below are read with
  // them.
  const QPoint own(x, y);
  pictures.normal = read_point(element, QStringLiteral("normal"), own);
  pictures.selected = read_point(element, QStringLiteral("selected"), own);
  pictures.load_thumb(element, own);
  // Read one by one rather than through load_masks: "clipmask" is not accepted here as another
  // name for "mask", and elliptic is set by a "yes" on "mask-rect" but not cleared by anything
  // else.
  pictures.mask = read_point(element, QStringLiteral("mask"), own);
  pictures.mask_rect = read_rect(element, QStringLiteral("mask-rect"));
  pictures.deck_mask = read_point(element, QStringLiteral("deck-mask"), own);
  if (!element.firstChildElement(QStringLiteral("mask-rect")).isNull() &&
      yes_icase(element.firstChildElement(QStringLiteral("mask-rect"))
                    .attribute(QStringLiteral("elliptic"))))
    pictures.elliptic = true;
}

QDomElement slider2d::save(QDomDocument& document) const {
  QDomElement element = document.createElement(tag_of_kind(kKind));
  element.setAttribute(QStringLiteral("actionH"), action_name(horizontal.main.action));
  element.setAttribute(QStringLiteral("actionV"), action_name(vertical.main.action));
  element.setAttribute(QStringLiteral("chann"), channel_text(vertical.main.channel));
  element.setAttribute(QStringLiteral("value"), value_text(vertical.main.value));
  save_gesture_values(vertical, element);
  element.setAttribute(QStringLiteral("relative"),
                       relative ? QStringLiteral("yes") : QStringLiteral("no"));
  if (thumb_sensibility > 0)
    element.setAttribute(QStringLiteral("thumb-sensibility"), QString::number(thumb_sensibility));
  save_common(document, element);
  pictures.save(document, element);
  return element;
}

QList<property_entry> slider2d::property_list() const {
  QList<property_entry> entries;
  entries.append(action_entry(QStringLiteral("actionH"), horizontal.main.action));
  entries.append(action_entry(QStringLiteral("actionV"), vertical.main.action));
  entries.append(property_entry(QStringLiteral("chann"), vertical.main.channel));
  add_value_entries(entries, vertical);
  entries.append(property_entry(QStringLiteral("relative"), relative));
  entries.append(property_entry(QStringLiteral("thumb-sensibility"), thumb_sensibility));
  // Listed once, at the top, with its three pictures.
  property_entry size(QStringLiteral("thumb-size"), pictures.thumb_size);
  size.sub_entries = {property_entry(QStringLiteral("thumb-normal"), pictures.thumb_normal),
                      property_entry(QStringLiteral("thumb-hover"), pictures.thumb_hover),
                      property_entry(QStringLiteral("thumb-pushed"), pictures.thumb_pushed)};
  entries.append(size);
  pictures.add_entries(entries, *this);
  return entries;
}

void slider2d::set_property(const QString& name, const QVariant& value) {
  if (name == QLatin1String("actionH") || name == QLatin1String("actionV")) {
    UIActionEnum action = UI_nothing;
    // A value that gives no action leaves the axis as it was, yet the name still counts as
    // handled.
    if (action_from_property(value, action))
      (name.endsWith(QLatin1Char('H')) ? horizontal : vertical).set_action(action);
    return;
  }
  // "action" names neither axis here.
  if (name != QLatin1String("action")) {
    // Both calls must run, so the first result is stored and the second call stands to the left of
    // the ||. Chaining the two calls directly would skip the vertical axis after a horizontal
    // match, and the shared part would drift apart.
    const bool matched = set_binding_property(horizontal, name, value);
    if (set_binding_property(vertical, name, value) || matched) return;
  }
  if (name == QLatin1String("thumb-sensibility")) {
    // Negative input becomes 0, which save leaves out of the file.
    thumb_sensibility = std::max(0, value.toInt());
  } else if (name == QLatin1String("relative")) {
    relative = value.toBool();
  } else {
    // Covers "pos", "size" and the pictures. The result can be dropped because a name it does not
    // know, "action" included, changes nothing.
    pictures.set(name, value, *this);
  }
}

}  // namespace dj::model
