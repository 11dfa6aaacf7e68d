/*
 * Loads, saves, lists and edits the main binding of a control and its three gesture bindings.
 * Loading copies the main binding into each gesture and then applies the gesture's own text, so
 * the main binding must be complete first. Saving reverses this by writing only gestures that
 * differ. Editing keeps the same link: a gesture equal to the main binding follows its changes,
 * while a different one keeps its value.
 */
#include "skin/model/gesturebindings.h"

#include <QDomElement>
#include <QStringList>
#include <array>

#include "skin/model/bindingequal.h"

namespace dj::model {

namespace {

// The order must match that of both gestures() overloads below, because names and bindings are
// paired by index.
constexpr std::array<const char*, 3> kGestures{"leftclick", "rightclick", "dblclick"};

std::array<control_action*, 3> gestures(gesture_bindings& b) {
  return {&b.left_click, &b.right_click, &b.double_click};
}
std::array<const control_action*, 3> gestures(const gesture_bindings& b) {
  return {&b.left_click, &b.right_click, &b.double_click};
}

// The value kinds an editor offers; string is offered at 7.
QStringList kind_names() {
  return {QStringLiteral("reset"), QStringLiteral("auto"),      QStringLiteral("cut"),
          QStringLiteral("boost"), QStringLiteral("increment"), QStringLiteral("decrement"),
          QStringLiteral("set"),   QStringLiteral("string")};
}

// Lists a value with its details as sub-entries, each shown under the condition of a matching
// kind, except the temporary flag, which has none.
property_entry value_entry(const QString& prefix, const control_value& value) {
  // The name list puts "string" at index 7, the number of CV_temporary, so a string is presented
  // under that number; set_value maps it back.
  const int shown = value.kind == CV_string ? CV_temporary : value.kind;
  property_entry entry(prefix + QStringLiteral("value"), shown);
  entry.attributes.append({QStringLiteral("enumNames"), kind_names()});
  entry.enumeration = true;
  // An entry holds a single condition value, so the number is listed three times under one name,
  // once for each kind that uses it.
  for (int condition : {CV_increment, CV_decrement, CV_set}) {
    property_entry number(prefix + QStringLiteral("value-int"), value.value);
    number.condition_kind = 1;
    number.condition_value = condition;
    entry.sub_entries.append(number);
  }
  property_entry text(prefix + QStringLiteral("value-string"), value.text);
  text.condition_kind = 1;
  text.condition_value = int(CV_temporary);
  entry.sub_entries.append(text);
  entry.sub_entries.append(property_entry(prefix + QStringLiteral("temporary"), value.temporary));
  return entry;
}

// One of the four value names (after the gesture's prefix) into a value;
// false when the name is not one of them.
bool set_value(control_value& target, const QString& rest, const QVariant& value) {
  if (rest == QLatin1String("value")) {
    // Undoes the mapping of value_entry: 7 from the editor becomes the string kind. Other numbers
    // pass through to the range check, and a rejected one leaves the kind unchanged.
    const int kind = value.toInt() == CV_temporary ? int(CV_string) : value.toInt();
    // Only kinds with a text form can be written back.
    if (kind >= CV_reset && kind <= CV_range && kind != CV_temporary) target.kind = kind;
  } else if (rest == QLatin1String("value-int")) {
    target.value = value.toInt();
  } else if (rest == QLatin1String("value-string")) {
    target.text = value.toString();
  } else if (rest == QLatin1String("temporary")) {
    target.temporary = value.toBool();
  } else {
    return false;
  }
  return true;
}

// The number is not compared, which suffices because value_text calls this for strings only.
bool reads_as(const QString& text, const control_value& value) {
  const control_value back = parse_control_value(text);
  return back.kind == value.kind && back.text == value.text && back.temporary == value.temporary;
}

}  // namespace

QString value_text(const control_value& value) {
  const QString text = format_control_value(value);
  // The plain form is preferred, and a prefix is added only if parsing would change the string. If
  // "+-" parses to "-", as the header describes, the string "-" can be stored as "+-".
  if (value.kind != CV_string || reads_as(text, value)) return text;
  // Each prefix is taken off again when the text is read, as long as the
  // string holds no other copy of it and does not read as a number.
  for (const char* prefix : {"+", "-", "range:"}) {
    const QString candidate = QLatin1String(prefix) + text;
    if (reads_as(candidate, value)) return candidate;
  }
  // No prefix survived the round trip, so the plain text is written even though it reads back
  // differently.
  return text;
}

void gesture_bindings::set_action(UIActionEnum action) {
  main.action = left_click.action = right_click.action = double_click.action = action;
}

void gesture_bindings::set_channel(int channel) {
  main.channel = left_click.channel = right_click.channel = double_click.channel = channel;
}

void load_gesture_values(gesture_bindings& bindings, const QDomElement& element) {
  const auto targets = gestures(bindings);
  for (size_t i = 0; i < targets.size(); ++i) {
    *targets[i] = bindings.main;
    const QString text = element.attribute(QLatin1String(kGestures[i]));
    // Only the value is replaced; action and channel stay those copied from the main binding. An
    // empty attribute counts as missing.
    if (!text.isEmpty()) targets[i]->value = parse_control_value(text);
  }
}

void save_gesture_values(const gesture_bindings& bindings, QDomElement& element) {
  const auto sources = gestures(bindings);
  for (size_t i = 0; i < sources.size(); ++i)
    if (!bindings_equal(*sources[i], bindings.main))
      element.setAttribute(QLatin1String(kGestures[i]), value_text(sources[i]->value));
}

property_entry action_entry(const QString& name, UIActionEnum action) {
  property_entry entry(name, int(action));
  QStringList names;
  for (const UIActionInfo& row : action_table()) names << QLatin1String(row.name);
  entry.attributes.append({QStringLiteral("enumNames"), names});
  entry.enumeration = true;
  return entry;
}

void add_value_entries(QList<property_entry>& entries, const gesture_bindings& bindings) {
  entries.append(value_entry(QString(), bindings.main.value));
  const auto sources = gestures(bindings);
  for (size_t i = 0; i < sources.size(); ++i)
    entries.append(value_entry(QLatin1String(kGestures[i]) + QLatin1Char('-'), sources[i]->value));
}

bool action_from_property(const QVariant& value, UIActionEnum& action) {
  bool ok = false;
  const int number = value.toInt(&ok);
  // Checked before the cast, so text that is not a number or an id outside the table leaves the
  // caller's action untouched.
  if (!ok || number < 0 || number >= kActionCount) return false;
  action = static_cast<UIActionEnum>(number);
  return true;
}

bool set_binding_property(gesture_bindings& bindings, const QString& name, const QVariant& value) {
  if (name == QLatin1String("chann")) {
    bindings.set_channel(value.toInt());
    return true;
  }
  if (name == QLatin1String("action")) {
    UIActionEnum action = UI_nothing;
    if (action_from_property(value, action)) bindings.set_action(action);
    return true;
  }
  // The copy is needed because set_value changes the main binding in place, after which it could
  // no longer show which gestures had matched it. With main and left at 5 and right at 9, setting
  // "value-int" to 7 gives 7, 7 and 9, if they are otherwise equal.
  const control_action before = bindings.main;
  if (set_value(bindings.main.value, name, value)) {
    for (control_action* gesture : gestures(bindings))
      if (bindings_equal(*gesture, before)) *gesture = bindings.main;
    return true;
  }
  const auto targets = gestures(bindings);
  for (size_t i = 0; i < targets.size(); ++i) {
    // Gesture names reuse the bare value names after a prefix: "leftclick-value-int" loses its
    // first 10 characters and is handled as "value-int" on that gesture alone.
    const QString prefix = QLatin1String(kGestures[i]) + QLatin1Char('-');
    if (name.startsWith(prefix) && set_value(targets[i]->value, name.mid(prefix.size()), value))
      return true;
  }
  return false;
}

}  // namespace dj::model
