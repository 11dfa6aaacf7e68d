/*
 * Turns a button's XML element into its bindings, pictures, masks and caption and back, and offers
 * the same data to an editor by name. Only the pictures and masks go through the field table; the
 * gesture bindings and the caption are handled by separate steps around it. load, save and
 * property_list take the three groups in the same order: bindings, table, caption. set_property
 * tries them in that order too and stops at the first that knows the name.
 */
#include "skin/model/button.h"

#include <QStringList>

#include "skin/model/childforms.h"
#include "skin/model/scratch.h"
#include "skin/model/textzone.h"

namespace dj::model {

namespace {
using ButtonField = field<button>;
// The pictures and masks; the bindings come before them and the caption
// after them, by the record's own steps.
constexpr ButtonField kButtonFields[] = {
    ButtonField::common_size(),
    ButtonField::common_pos(),
    ButtonField::point("normal", &button::normal).older("up").under("size"),
    ButtonField::point("hover", &button::hover).older("over").under("size"),
    ButtonField::point("pressed", &button::pressed).older("down").under("size"),
    ButtonField::point("selected", &button::selected).under("size"),
    ButtonField::point("seleted-hover", &button::selected_hover).under("size"),
    ButtonField::point("seleted-pushed", &button::selected_pressed).under("size"),
    ButtonField::point("custom", &button::custom).under("size"),
    ButtonField::point("mask", &button::mask).older("clipmask").under("size"),
    ButtonField::point("deck-mask", &button::deck_mask).under("size"),
    ButtonField::rectangle("mask-rect", &button::mask_rect),
    ButtonField::yes_no("elliptic", &button::elliptic, false)
        .under("mask-rect")
        .saved(save_rule::by_hook),
};

// The position in this array is the number held in caption.align, so 2 is written and shown as
// "center".
const char* const kAlignNames[] = {"left", "right", "center"};

QString yes_no(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }
// A missing or empty attribute counts as yes, as does every text but "no" in any case.
bool not_no(const QString& text) {
  return text.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0;
}

}  // namespace

std::span<const field<button>> button::fields() { return kButtonFields; }

void button::load(const QDomElement& element) {
  bindings.main.action = action_from_name(element.attribute(QStringLiteral("action")));
  bindings.main.channel = read_channel(element);
  bindings.main.value = parse_control_value(element.attribute(QStringLiteral("value")));
  // The main binding is complete before the gestures are read, because a gesture equal to it is
  // not written to the file and has only the main one to go by.
  load_gesture_values(bindings, element);
  table_record::load(element);
  load_elliptic(element, elliptic);

  const QDomElement text = element.firstChildElement(QStringLiteral("text"));
  // Without a "text" child the caption keeps the values it had before the call.
  if (text.isNull()) return;
  // Kept because the next line replaces the whole caption; the earlier alignment is then passed on
  // together with the attribute's text.
  const int align = caption.align;
  caption = read_text_format(text);
  caption.align = text_align_from_name(text.attribute(QStringLiteral("align")), align);
  caption.capslock = not_no(text.attribute(QStringLiteral("capslock")));
  // save writes no attribute for this flag, so a caption read from a file starts with it off.
  caption.resetcounter = false;
  caption.dx = read_number(text, QStringLiteral("dx"));
  caption.dy = read_number(text, QStringLiteral("dy"));
  caption.width = read_number(text, QStringLiteral("width"));
}

QDomElement button::save(QDomDocument& document) const {
  // The element is made here and filled by save_fields, not by table_record::save, so that the
  // bindings can be written ahead of the table's fields.
  QDomElement element = document.createElement(tag_of_kind(kKind));
  element.setAttribute(QStringLiteral("action"), action_name(bindings.main.action));
  element.setAttribute(QStringLiteral("chann"), channel_text(bindings.main.channel));
  element.setAttribute(QStringLiteral("value"), value_text(bindings.main.value));
  save_gesture_values(bindings, element);
  save_fields(*this, fields(), document, element);
  save_elliptic(element, elliptic);

  // An empty format means no caption: the offsets, font and colour are then not written either.
  if (caption.format.isEmpty()) return element;
  QDomElement text = document.createElement(QStringLiteral("text"));
  text.setAttribute(QStringLiteral("dx"), QString::number(caption.dx));
  text.setAttribute(QStringLiteral("dy"), QString::number(caption.dy));
  text.setAttribute(QStringLiteral("width"), QString::number(caption.width));
  text.setAttribute(QStringLiteral("font"), caption.font.toString());
  // An unset colour is left out: "#000000" would read back as black.
  if (caption.color.isValid()) text.setAttribute(QStringLiteral("color"), caption.color.name());
  // The check keeps the index inside the three names; any other alignment leaves the attribute
  // out.
  if (caption.align >= 0 && caption.align <= 2)
    text.setAttribute(QStringLiteral("align"), QLatin1String(kAlignNames[caption.align]));
  text.setAttribute(QStringLiteral("format"), caption.format);
  text.setAttribute(QStringLiteral("scroll"), yes_no(caption.scroll));
  text.setAttribute(QStringLiteral("capslock"), yes_no(caption.capslock));
  element.appendChild(text);
  return element;
}

QList<property_entry> button::property_list() const {
  QList<property_entry> entries;
  entries.append(action_entry(QStringLiteral("action"), bindings.main.action));
  entries.append(property_entry(QStringLiteral("chann"), bindings.main.channel));
  add_value_entries(entries, bindings);
  entries.append(table_record::property_list());

  property_entry format(QStringLiteral("format"), caption.format);
  format.sub_entries.append(property_entry(QStringLiteral("dx"), caption.dx));
  format.sub_entries.append(property_entry(QStringLiteral("dy"), caption.dy));
  // Named apart from the file's "width"; set_property knows the caption's width by this name.
  format.sub_entries.append(property_entry(QStringLiteral("textwidth"), caption.width));
  format.sub_entries.append(property_entry(QStringLiteral("font"), caption.font));
  format.sub_entries.append(property_entry(QStringLiteral("color"), caption.color));
  property_entry align(QStringLiteral("align"), caption.align);
  QStringList alignNames;
  for (const char* name : kAlignNames) alignNames << QLatin1String(name);
  align.attributes.append({QStringLiteral("enumNames"), alignNames});
  align.enumeration = true;
  format.sub_entries.append(align);
  format.sub_entries.append(property_entry(QStringLiteral("scroll"), caption.scroll));
  format.sub_entries.append(property_entry(QStringLiteral("resetcounter"), caption.resetcounter));
  format.sub_entries.append(property_entry(QStringLiteral("capslock"), caption.capslock));
  entries.append(format);
  return entries;
}

void button::set_property(const QString& name, const QVariant& value) {
  // A name taken by the bindings or the table never reaches the caption's names below, and a name
  // that matches nothing falls through without a change.
  if (set_binding_property(bindings, name, value)) return;
  if (set_field_by_name<button>(*this, fields(), name, value)) return;
  if (name == QLatin1String("dx")) {
    caption.dx = value.toInt();
  } else if (name == QLatin1String("dy")) {
    caption.dy = value.toInt();
  } else if (name == QLatin1String("textwidth")) {
    caption.width = value.toInt();
  } else if (name == QLatin1String("font")) {
    if (value.typeId() == QMetaType::QFont) {
      caption.font = value.value<QFont>();
    } else {
      // Parsed into a local font first, so text that cannot be read leaves the caption's font as
      // it was.
      QFont font;
      if (font.fromString(value.toString())) caption.font = font;
    }
  } else if (name == QLatin1String("color")) {
    const QColor color =
        value.typeId() == QMetaType::QColor ? value.value<QColor>() : QColor(value.toString());
    // An invalid colour, such as one made from text that names no colour, is ignored, so a set
    // colour cannot be cleared this way.
    if (color.isValid()) caption.color = color;
  } else if (name == QLatin1String("align")) {
    // Only the three alignments have a name to write.
    const int align = value.toInt();
    if (align >= 0 && align <= 2) caption.align = align;
  } else if (name == QLatin1String("format")) {
    caption.format = value.toString();
  } else if (name == QLatin1String("scroll")) {
    caption.scroll = value.toBool();
  } else if (name == QLatin1String("resetcounter")) {
    caption.resetcounter = value.toBool();
  } else if (name == QLatin1String("capslock")) {
    caption.capslock = value.toBool();
  }
}

}  // namespace dj::model
