#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include "skin/model/controlaction.h"
#include "skin/model/propertyentry.h"

class QDomElement;

namespace dj::model {

// The four bindings of a control that a skin file describes: the main one
// and one per gesture. The gestures share the main binding's action and
// channel; the file stores only their values, and only when they differ
// from the main binding.
struct gesture_bindings {
  control_action main;
  control_action left_click;
  control_action right_click;
  control_action double_click;

  // Every binding's action, every binding's channel.
  void set_action(UIActionEnum action);
  void set_channel(int channel);
};

// A control value as a skin file stores it. Parsing keeps only what is left
// of a text once signs and prefixes are taken off, so a string such as "+-"
// reads as the string "-", which would itself read as "" and then as no
// value at all. A string value is therefore written in a form that reads
// back as the same string; every other value as `format_control_value`
// writes it.
QString value_text(const control_value& value);

// The gestures become copies of the main binding; then each non-empty
// "leftclick", "rightclick" and "dblclick" gives that gesture its value.
void load_gesture_values(gesture_bindings& bindings, const QDomElement& element);
// "leftclick", "rightclick" and "dblclick", each only when that binding is
// not equal to the main one.
void save_gesture_values(const gesture_bindings& bindings, QDomElement& element);

// "action" as an editor sees it: the action's id, enumerated by the action
// table's names.
property_entry action_entry(const QString& name, UIActionEnum action);
// "value", then "leftclick-value", "rightclick-value" and "dblclick-value",
// each with its sub-entries: "-int" for increment, decrement and set, "-string"
// for a string (kind 8 is listed as 7), and the temporary flag.
void add_value_entries(QList<property_entry>& entries, const gesture_bindings& bindings);

// An action from an editor: false for a number outside the action table.
bool action_from_property(const QVariant& value, UIActionEnum& action);

// "chann", "action" and the value names, with the main value carried over
// to the gestures that were equal to the main binding before the change.
// False when the name is none of these; a value outside a table (an action
// or a value kind) changes nothing and is still a match.
bool set_binding_property(gesture_bindings& bindings, const QString& name, const QVariant& value);

}  // namespace dj::model
