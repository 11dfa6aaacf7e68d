/*
 * Reads, writes and edits a text zone and the numbered format lines it holds. The zone's plain
 * fields go through the field table, while the lines are kept in a vector outside it, so load,
 * save, property_list and set_property each run the table's part first and then handle the lines.
 * The free functions work on a single line or on any vector of lines, so they do not depend on
 * textzone. Lines are numbered from 1 in files and property names but from 0 in the vector.
 */
#include "skin/model/textzone.h"

#include <QStringList>

#include "skin/model/childforms.h"
#include "skin/model/scratch.h"

namespace dj::model {

namespace {
using TextZoneField = field<textzone>;
// The formats member has no row, so nothing driven by this table touches it. The elliptic row
// leaves saving to textzone::save, which calls save_elliptic.
constexpr TextZoneField kTextZoneFields[] = {
    TextZoneField::common_size(),
    TextZoneField::common_pos(),
    TextZoneField::point("mask", &textzone::mask).under("size"),
    TextZoneField::channel(&textzone::channel),
    TextZoneField::rectangle("mask-rect", &textzone::mask_rect),
    TextZoneField::yes_no("elliptic", &textzone::elliptic, false)
        .under("mask-rect")
        .saved(save_rule::by_hook),
    TextZoneField::yes_no("editable", &textzone::editable, false, bool_rule::yes_icase),
    TextZoneField::yes_no("capslock", &textzone::capslock, false, bool_rule::yes_icase),
};

// Indexed by text_format::align, so the order must match the numbers text_align_from_name returns.
const char* const kTextZoneAlignNames[] = {"left", "right", "center"};

QString yes_no(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }
// Everything except "no" in any letter case counts as true, so a missing attribute turns the
// option on, as in text_format's own defaults.
bool not_no(const QString& text) {
  return text.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0;
}

}  // namespace

std::span<const field<textzone>> textzone::fields() { return kTextZoneFields; }

// The font string has to be applied first, since it replaces the whole font; size and weight then
// adjust the result. A weight other than "bold" leaves the font string's weight alone.
text_format read_text_format(const QDomElement& child) {
  text_format format;
  const QString font = child.attribute(QStringLiteral("font"));
  if (!font.isEmpty()) format.font.fromString(font);
  const int pixels = read_number(child, QStringLiteral("size"));
  // Qt accepts only pixel sizes above zero; otherwise the size from the font string or the default
  // font stays.
  if (pixels > 0) format.font.setPixelSize(pixels);
  if (child.attribute(QStringLiteral("weight"))
          .compare(QLatin1String("bold"), Qt::CaseInsensitive) == 0)
    format.font.setWeight(QFont::Bold);
  const QString color = child.attribute(QStringLiteral("color"));
  format.color = QColor::isValidColor(color) ? QColor(color) : QColor();
  format.align = text_align_from_name(child.attribute(QStringLiteral("align")));
  format.format = child.attribute(QStringLiteral("format"));
  format.scroll = not_no(child.attribute(QStringLiteral("scroll")));
  format.resetcounter = not_no(child.attribute(QStringLiteral("resetcounter")));
  return format;
}

// Size and weight get no attributes of their own here, because QFont::toString already carries
// both.
void write_text_format(QDomElement& child, const text_format& format) {
  child.setAttribute(QStringLiteral("font"), format.font.toString());
  // An unset colour is left out: "#000000" would read back as black.
  if (format.color.isValid()) child.setAttribute(QStringLiteral("color"), format.color.name());
  // The range check guards the array index. An alignment left out reads back as center.
  if (format.align >= 0 && format.align <= 2)
    child.setAttribute(QStringLiteral("align"), QLatin1String(kTextZoneAlignNames[format.align]));
  child.setAttribute(QStringLiteral("format"), format.format);
  child.setAttribute(QStringLiteral("scroll"), yes_no(format.scroll));
  child.setAttribute(QStringLiteral("resetcounter"), yes_no(format.resetcounter));
}

void add_text_format_entries(QList<property_entry>& entries, const text_formats& formats) {
  QStringList alignNames;
  for (const char* name : kTextZoneAlignNames) alignNames << QLatin1String(name);
  for (qsizetype i = 0; i < formats.size(); ++i) {
    const QString n = QString::number(i + 1);
    const text_format& format = formats[i];
    property_entry line(QStringLiteral("format") + n, format.format);
    line.sub_entries.append(property_entry(QStringLiteral("font") + n, format.font));
    line.sub_entries.append(property_entry(QStringLiteral("color") + n, format.color));
    // The value doubles as an index into enumNames: 0 shows "left", 2 shows "center".
    property_entry align(QStringLiteral("align") + n, format.align);
    align.attributes.append({QStringLiteral("enumNames"), alignNames});
    align.enumeration = true;
    line.sub_entries.append(align);
    line.sub_entries.append(property_entry(QStringLiteral("scroll") + n, format.scroll));
    line.sub_entries.append(
        property_entry(QStringLiteral("resetcounter") + n, format.resetcounter));
    entries.append(line);
  }
}

// True means the name belonged to a line, even if the value was refused and the old one kept. The
// number of lines present limits the names: with five formats "font5" matches and "font6" gives
// false, and on an empty vector nothing matches.
bool set_text_format_property(text_formats& formats, const QString& name, const QVariant& value) {
  for (qsizetype i = 0; i < formats.size(); ++i) {
    const QString n = QString::number(i + 1);
    if (name == QStringLiteral("font") + n) {
      QFont font;
      if (value.typeId() == QMetaType::QFont)
        font = value.value<QFont>();
      else if (!font.fromString(value.toString()))
        return true;
      formats[i].font = font;
      return true;
    }
    if (name == QStringLiteral("color") + n) {
      const QColor color =
          value.typeId() == QMetaType::QColor ? value.value<QColor>() : QColor(value.toString());
      if (color.isValid()) formats[i].color = color;
      return true;
    }
    if (name == QStringLiteral("align") + n) {
      // Only the three alignments have a name to write.
      const int align = value.toInt();
      if (align >= 0 && align <= 2) formats[i].align = align;
      return true;
    }
    if (name == QStringLiteral("format") + n) {
      formats[i].format = value.toString();
      return true;
    }
    if (name == QStringLiteral("scroll") + n) {
      formats[i].scroll = value.toBool();
      return true;
    }
    if (name == QStringLiteral("resetcounter") + n) {
      formats[i].resetcounter = value.toBool();
      return true;
    }
  }
  return false;
}

void textzone::load(const QDomElement& element) {
  table_record::load(element);
  load_elliptic(element, elliptic);
  // Cleared so that loading twice into the same object still ends with kLines entries.
  formats.clear();
  for (int n = 1; n <= kLines; ++n) {
    QDomElement child = element.firstChildElement(QStringLiteral("text") + QString::number(n));
    if (n == 1 && child.isNull()) child = element.firstChildElement(QStringLiteral("text"));
    // A missing line still takes its slot, which keeps "text3" at index 2 when "text2" is absent.
    formats.append(child.isNull() ? text_format() : read_text_format(child));
  }
}

QDomElement textzone::save(QDomDocument& document) const {
  QDomElement element = table_record::save(document);
  save_elliptic(element, elliptic);
  for (qsizetype i = 0; i < formats.size(); ++i) {
    // Lines without a template are not written, but the others keep their numbers: with only the
    // first and third filled, the file gets "text1" and "text3", and load puts a default format
    // between them.
    if (formats[i].format.isEmpty()) continue;
    QDomElement child = document.createElement(QStringLiteral("text") + QString::number(i + 1));
    write_text_format(child, formats[i]);
    element.appendChild(child);
  }
  return element;
}

QList<property_entry> textzone::property_list() const {
  QList<property_entry> entries = table_record::property_list();
  add_text_format_entries(entries, formats);
  return entries;
}

void textzone::set_property(const QString& name, const QVariant& value) {
  // Calls the table function directly, not the base's set_property, because its result is needed
  // to tell whether the name is still to be looked for among the lines.
  if (set_field_by_name<textzone>(*this, fields(), name, value)) return;
  set_text_format_property(formats, name, value);
}

}  // namespace dj::model
