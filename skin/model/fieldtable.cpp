/*
 * Resets, reads, writes, lists and edits one field of an element record, choosing the conversion
 * by the field's kind. The table walks in the header call these functions row by row with a
 * reference to the member and, except for a reset, the record itself. Rows for the common size and
 * position carry no member reference and use the record's own width, height, x and y. Row order
 * matters: a position read earlier is the base for points read later, and an entry is nested only
 * under one already added.
 */
#include "skin/model/fieldtable.h"

#include <QStringList>
#include <cmath>

#include "skin/model/childforms.h"
#include "skin/model/control.h"

namespace dj::model {

namespace {

// Gives null when the reference holds another type or nothing. The switches below dereference the
// result unchecked, so a row's kind must match its member's type; the named makers in the header
// pair them.
template <class T>
T* as(const field_ref& at) {
  T* const* pointer = std::get_if<T*>(&at);
  return pointer ? *pointer : nullptr;
}

QString name_of(const field_info& info) { return QString::fromLatin1(info.name); }

// Position of a value in the row's name table, or -1. Values need not equal their positions, so
// the table is searched instead of indexed.
int enum_index(const field_info& info, int value) {
  for (size_t i = 0; i < info.names.size(); ++i)
    if (info.names[i].value == value) return int(i);
  return -1;
}

// The rules differ mainly in what a missing attribute does, which arrives here as empty text:
// no_clears and yes_sets_icase keep the current value, no_else_true gives true and yes_icase gives
// false. The "no" comparisons are case-sensitive, so "No" does not clear a flag.
bool read_bool(const field_info& info, const QString& text, bool current, bool present) {
  switch (info.rule) {
    case bool_rule::no_clears:
      return text == QLatin1String("no") ? false : current;
    case bool_rule::no_else_true:
      return text != QLatin1String("no");
    case bool_rule::yes_icase:
      return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    case bool_rule::yes_sets_icase:
      return present && text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ? true
                                                                                     : current;
  }
  return current;
}

// Both names are read against the same base point. The older name is tried only when the current
// one yields kNoPoint, and its result stands even if it is kNoPoint too.
QPoint read_point_or_older(const field_info& info, const QDomElement& element, QPoint own) {
  QPoint point = read_point(element, name_of(info), own);
  if (point == kNoPoint && info.older)
    point = read_point(element, QString::fromLatin1(info.older), own);
  return point;
}

// Text that is not a number gives 0.0, and so do "inf" and "nan", which Qt can parse successfully.
// Finite values are clamped to the number limit on either side.
double read_real(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return 0.0;
  return std::clamp(value, double(-kNumberLimit), double(kNumberLimit));
}

}  // namespace

// At most one of these tests matches, because the reference holds one type. Common size and
// position rows match none, so a reset leaves the record's geometry alone. Text, rectangle, colour
// and font go back to Qt's empty values whatever the row's defaults say.
void reset_field(const field_info& info, const field_ref& at) {
  if (int* value = as<int>(at)) *value = info.default_a;
  if (bool* value = as<bool>(at)) *value = info.default_a != 0;
  if (double* value = as<double>(at)) *value = info.default_a;
  if (QString* value = as<QString>(at)) *value = QString();
  if (QPoint* value = as<QPoint>(at)) *value = QPoint(info.default_a, info.default_b);
  if (QSize* value = as<QSize>(at)) *value = QSize(info.default_a, info.default_b);
  if (QRect* value = as<QRect>(at)) *value = QRect();
  if (QColor* value = as<QColor>(at)) *value = QColor();
  if (QFont* value = as<QFont>(at)) *value = QFont();
}

// Overwrites the field from the element. For some kinds, missing or unusable input keeps the
// current value, so the defaults from reset_field must be in place before loading.
void load_field(const field_info& info, const field_ref& at, control& record,
                const QDomElement& element) {
  // Only by_hook rows are skipped; a row marked never is still read, which lets a file's value
  // reach the property list without being written again.
  if (info.save == save_rule::by_hook) return;
  const QString name = name_of(info);
  const QString older = info.older ? QString::fromLatin1(info.older) : QString();
  // An attribute, or its older name when the current one is empty.
  auto attribute = [&]() {
    QString text = element.attribute(name);
    if (text.isEmpty() && !older.isEmpty()) text = element.attribute(older);
    return text;
  };
  switch (info.kind) {
    case field_kind::integer:
      *as<int>(at) = read_number(attribute());
      break;
    case field_kind::real:
      *as<double>(at) = read_real(attribute());
      break;
    case field_kind::yes_no: {
      // Presence counts under either name, even when the attribute is empty, whereas the text
      // lookup treats an empty attribute as missing.
      const bool present =
          element.hasAttribute(name) || (!older.isEmpty() && element.hasAttribute(older));
      bool* value = as<bool>(at);
      *value = read_bool(info, attribute(), *value, present);
      break;
    }
    case field_kind::text:
      *as<QString>(at) = attribute();
      break;
    case field_kind::colour: {
      // Missing or malformed text resets the colour to invalid instead of keeping the old one;
      // save_field then leaves the attribute out.
      const QString text = attribute();
      *as<QColor>(at) = QColor::isValidColor(text) ? QColor(text) : QColor();
      break;
    }
    case field_kind::font: {
      const QString text = attribute();
      // Parsed into a temporary so that unreadable text cannot disturb the font already in the
      // record.
      QFont font;
      if (!text.isEmpty() && font.fromString(text)) *as<QFont>(at) = font;
      break;
    }
    case field_kind::enumeration: {
      const QString text = attribute();
      // An unknown or missing name matches no row and leaves the value as it was, normally the
      // row's default.
      for (const enum_name& row : info.names)
        if (text == QLatin1String(row.name)) {
          *as<int>(at) = row.value;
          break;
        }
      break;
    }
    case field_kind::channel:
      *as<int>(at) = read_channel(element);
      break;
    case field_kind::point:
      *as<QPoint>(at) = read_point_or_older(info, element, QPoint(record.x, record.y));
      break;
    case field_kind::size: {
      QSize size = read_size(element, name);
      // Only a result of -1 in both dimensions counts as missing; a size with one dimension of -1
      // is kept and the older name is not tried.
      if (size == QSize(-1, -1) && !older.isEmpty()) size = read_size(element, older);
      *as<QSize>(at) = size;
      break;
    }
    case field_kind::rectangle: {
      QRect rect = read_rect(element, name);
      // QRect is invalid when its width or height is zero or less, so an empty rectangle also
      // falls back to the older name.
      if (!rect.isValid() && !older.isEmpty()) rect = read_rect(element, older);
      *as<QRect>(at) = rect;
      break;
    }
    case field_kind::common_size: {
      const QSize size = read_size(element, name);
      record.width = size.width();
      record.height = size.height();
      break;
    }
    case field_kind::common_pos: {
      // The base is the position the record has before this row. Once x and y are replaced, later
      // point rows use the new ones: after a "pos" of 100, 50 they are read against (100, 50).
      const QPoint pos = read_point(element, name, QPoint(record.x, record.y));
      record.x = pos.x();
      record.y = pos.y();
      break;
    }
  }
}

// Writes under the current name only, so a value read from an older name moves to the new one on
// saving. The not_empty rule has an effect on text alone; other kinds treat it like always.
void save_field(const field_info& info, const field_ref& at, const control& record,
                QDomDocument& document, QDomElement& element) {
  if (info.save == save_rule::never || info.save == save_rule::by_hook) return;
  const QString name = name_of(info);
  switch (info.kind) {
    case field_kind::integer:
      element.setAttribute(name, QString::number(*as<int>(at)));
      break;
    case field_kind::real:
      element.setAttribute(name, QString::number(*as<double>(at)));
      break;
    case field_kind::yes_no:
      element.setAttribute(name, *as<bool>(at) ? QStringLiteral("yes") : QStringLiteral("no"));
      break;
    case field_kind::text: {
      const QString& text = *as<QString>(at);
      if (info.save == save_rule::not_empty && text.isEmpty()) break;
      element.setAttribute(name, text);
      break;
    }
    case field_kind::colour: {
      // An unset colour is left out: "#000000" would read back as black.
      const QColor& colour = *as<QColor>(at);
      if (colour.isValid()) element.setAttribute(name, colour.name());
      break;
    }
    case field_kind::font:
      element.setAttribute(name, as<QFont>(at)->toString());
      break;
    case field_kind::enumeration: {
      const int index = enum_index(info, *as<int>(at));
      // A number with no name in the table is left out, and a later load then keeps the default.
      if (index >= 0) element.setAttribute(name, QString::fromLatin1(info.names[index].name));
      break;
    }
    case field_kind::channel:
      element.setAttribute(name, channel_text(*as<int>(at)));
      break;
    case field_kind::point: {
      const QPoint& point = *as<QPoint>(at);
      write_point(document, element, name, point.x(), point.y());
      break;
    }
    case field_kind::size: {
      const QSize& size = *as<QSize>(at);
      write_size(document, element, name, size.width(), size.height());
      break;
    }
    case field_kind::rectangle:
      write_rect(document, element, name, *as<QRect>(at));
      break;
    case field_kind::common_size:
      write_size(document, element, name, record.width, record.height);
      break;
    case field_kind::common_pos:
      write_point(document, element, name, record.x, record.y);
      break;
  }
}

// Builds the list entry from the live value. Save rules are not consulted, so rows that are never
// written or are handled by the record still appear.
property_entry field_entry(const field_info& info, const field_ref& at, const control& record) {
  QVariant value;
  switch (info.kind) {
    case field_kind::integer:
    case field_kind::enumeration:
    case field_kind::channel:
      value = *as<int>(at);
      break;
    case field_kind::real:
      value = *as<double>(at);
      break;
    case field_kind::yes_no:
      value = *as<bool>(at);
      break;
    case field_kind::text:
      value = *as<QString>(at);
      break;
    case field_kind::colour:
      value = *as<QColor>(at);
      break;
    case field_kind::font:
      value = *as<QFont>(at);
      break;
    case field_kind::point:
      value = *as<QPoint>(at);
      break;
    case field_kind::size:
      value = *as<QSize>(at);
      break;
    case field_kind::rectangle:
      value = *as<QRect>(at);
      break;
    case field_kind::common_size:
      value = QSize(record.width, record.height);
      break;
    case field_kind::common_pos:
      value = QPoint(record.x, record.y);
      break;
  }
  property_entry entry(name_of(info), value);
  // Kind 1 is the only condition passed on; for other rows the entry keeps its own initial
  // condition.
  if (info.condition_kind == 1) {
    entry.condition_kind = 1;
    entry.condition_value = info.condition_value;
  }
  // The value stays the stored number, while the names are listed in table order for the editor to
  // show.
  if (info.kind == field_kind::enumeration) {
    QStringList names;
    for (const enum_name& row : info.names) names << QString::fromLatin1(row.name);
    entry.attributes.append({QStringLiteral("enumNames"), names});
    entry.enumeration = true;
  }
  return entry;
}

// Enumerations, colours and fonts are checked before anything is assigned, so a refused value
// leaves the record unchanged. The other kinds accept whatever QVariant converts to: text that is
// not a number sets an integer to 0 and still returns true.
bool set_field(const field_info& info, const field_ref& at, control& record,
               const QVariant& value) {
  switch (info.kind) {
    case field_kind::integer:
    case field_kind::channel:
      *as<int>(at) = value.toInt();
      return true;
    case field_kind::enumeration: {
      // A value outside the table would have no name to write.
      const int number = value.toInt();
      if (enum_index(info, number) < 0) return false;
      *as<int>(at) = number;
      return true;
    }
    case field_kind::real:
      *as<double>(at) = value.toDouble();
      return true;
    case field_kind::yes_no:
      *as<bool>(at) = value.toBool();
      return true;
    case field_kind::text:
      *as<QString>(at) = value.toString();
      return true;
    case field_kind::colour: {
      // Accepts a colour object or its text form. An invalid colour is refused, so a colour cannot
      // be unset this way.
      const QColor colour =
          value.typeId() == QMetaType::QColor ? value.value<QColor>() : QColor(value.toString());
      if (!colour.isValid()) return false;
      *as<QColor>(at) = colour;
      return true;
    }
    case field_kind::font:
      // A font object is taken directly; anything else must be text that QFont can parse.
      if (value.typeId() == QMetaType::QFont) {
        *as<QFont>(at) = value.value<QFont>();
      } else {
        QFont font;
        if (!font.fromString(value.toString())) return false;
        *as<QFont>(at) = font;
      }
      return true;
    case field_kind::point:
      *as<QPoint>(at) = value.toPoint();
      return true;
    case field_kind::size:
      *as<QSize>(at) = value.toSize();
      return true;
    case field_kind::rectangle:
      *as<QRect>(at) = value.toRect();
      return true;
    case field_kind::common_size: {
      const QSize size = value.toSize();
      record.width = size.width();
      record.height = size.height();
      return true;
    }
    case field_kind::common_pos: {
      const QPoint pos = value.toPoint();
      record.x = pos.x();
      record.y = pos.y();
      return true;
    }
  }
  return false;
}

namespace {

// The latest entry of that name, sub-entries included.
property_entry* latest(QList<property_entry>& entries, const QString& name) {
  // Walks backwards and looks into an entry's children before the entry itself, because children
  // were added after their holder. With A holding a child B, followed by a top-level B, the search
  // for B finds the top-level one.
  for (qsizetype i = entries.size() - 1; i >= 0; --i) {
    if (property_entry* sub = latest(entries[i].sub_entries, name)) return sub;
    if (entries[i].name == name) return &entries[i];
  }
  return nullptr;
}

}  // namespace

// The holder must come earlier in the table. If it has not been added yet, the entry goes to the
// top level instead of being lost. The holder pointer is used at once, since appending to the list
// it points into could invalidate it.
void add_entry(QList<property_entry>& entries, const field_info& info, property_entry entry) {
  if (info.under) {
    if (property_entry* holder = latest(entries, QString::fromLatin1(info.under))) {
      holder->sub_entries.append(std::move(entry));
      return;
    }
  }
  entries.append(std::move(entry));
}

// Searches forwards and depth first, testing an entry before its children, so among duplicate
// names the first wins, the opposite of the search used for adding. The pointer refers into the
// given list and lasts only while that list is unchanged.
const property_entry* property_entry::find(const QList<property_entry>& entries,
                                           const QString& name) {
  for (const property_entry& entry : entries) {
    if (entry.name == name) return &entry;
    if (const property_entry* sub = find(entry.sub_entries, name)) return sub;
  }
  return nullptr;
}

}  // namespace dj::model
