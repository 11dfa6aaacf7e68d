#pragma once

#include <QColor>
#include <QDomDocument>
#include <QDomElement>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <span>
#include <variant>

#include "skin/model/propertyentry.h"

// Element records describe their attributes by a constant table of fields.
// One generic load, save, property list and set_property walk the table in
// its order through member pointers; what a record does beyond its table
// (older blocks, values that depend on each other, captions) it does in its
// own load and save around the generic ones.
//
// Table order is property-list order. It is also the order of reading, so a
// point written relative to the element's position comes after "pos".
namespace dj::model {

class control;

enum class field_kind {
  integer,      // decimal attribute
  yes_no,       // "yes" / "no" attribute (see bool_rule)
  text,         // attribute as it stands
  point,        // point child {x, y}
  size,         // size child {width, height}
  rectangle,    // rectangle child {x, y, width, height}
  colour,       // attribute in QColor's name syntax, written "#rrggbb"
  font,         // attribute in QFont::toString syntax
  enumeration,  // attribute holding one name of a fixed table
  channel,      // "chann" (or "chan"): "active", "default" or a number
  real,         // decimal attribute with a fraction
  common_size,  // the record's width and height as the size child "size"
  common_pos,   // the record's x and y as the point child "pos"
};

// How a yes/no attribute reads.
enum class bool_rule {
  no_clears,       // "no" makes it false; anything else leaves it
  no_else_true,    // "no" false, anything else (or nothing) true
  yes_sets_icase,  // "yes" in any case makes it true; anything else leaves it
  yes_icase,       // "yes" in any case true, anything else false
};

enum class save_rule {
  always,
  not_empty,  // text written only when it is not empty
  never,      // read and listed, not written
  by_hook,    // listed and set here; the record reads and writes it itself
};

struct enum_name {
  int value;
  const char* name;
};

// The part of a field that does not depend on the record's class.
struct field_info {
  const char* name = nullptr;
  const char* older = nullptr;  // read when the current name gives nothing
  field_kind kind = field_kind::integer;
  save_rule save = save_rule::always;
  bool_rule rule = bool_rule::no_clears;
  const char* under = nullptr;  // the entry it is a sub-entry of (the latest of that name)
  int condition_kind = 0;
  int condition_value = 0;
  std::span<const enum_name> names;
  int default_a = 0;  // int, bool, enumeration, channel, real; x or width
  int default_b = 0;  // y or height
};

// A reference to one field of one record, whatever its type.
using field_ref = std::variant<std::monostate, int*, bool*, QString*, QPoint*, QSize*, QRect*,
                               QColor*, QFont*, double*>;

// The generic steps over one field (fieldtable.cpp).
void load_field(const field_info& info, const field_ref& at, control& record,
                const QDomElement& element);
void save_field(const field_info& info, const field_ref& at, const control& record,
                QDomDocument& document, QDomElement& element);
property_entry field_entry(const field_info& info, const field_ref& at, const control& record);
// False when the value is refused (an enumeration value outside its table).
bool set_field(const field_info& info, const field_ref& at, control& record, const QVariant& value);
void reset_field(const field_info& info, const field_ref& at);
// Adds an entry under the latest entry `info.under` names, or at the top.
void add_entry(QList<property_entry>& entries, const field_info& info, property_entry entry);

// One row of a record's table.
template <class R>
struct field {
  using member = std::variant<std::monostate, int R::*, bool R::*, QString R::*, QPoint R::*,
                              QSize R::*, QRect R::*, QColor R::*, QFont R::*, double R::*>;
  field_info info;
  member at;

  field_ref ref(R& record) const {
    return std::visit(
        [&](auto pointer) -> field_ref {
          if constexpr (std::is_same_v<decltype(pointer), std::monostate>)
            return std::monostate{};
          else
            return &(record.*pointer);
        },
        at);
  }

  // Makers, each followed by the modifiers below as needed.
  static constexpr field make(const char* name, field_kind kind, member m, int a = 0, int b = 0) {
    field f{};
    f.info.name = name;
    f.info.kind = kind;
    f.info.default_a = a;
    f.info.default_b = b;
    f.at = m;
    return f;
  }
  static constexpr field integer(const char* name, int R::*m, int byDefault = 0) {
    return make(name, field_kind::integer, m, byDefault);
  }
  static constexpr field yes_no(const char* name, bool R::*m, bool byDefault,
                                bool_rule rule = bool_rule::no_clears) {
    field f = make(name, field_kind::yes_no, m, byDefault);
    f.info.rule = rule;
    return f;
  }
  static constexpr field text(const char* name, QString R::*m) {
    return make(name, field_kind::text, m);
  }
  static constexpr field point(const char* name, QPoint R::*m) {
    return make(name, field_kind::point, m, -1, -1);
  }
  static constexpr field size(const char* name, QSize R::*m, int width = -1, int height = -1) {
    return make(name, field_kind::size, m, width, height);
  }
  static constexpr field rectangle(const char* name, QRect R::*m) {
    return make(name, field_kind::rectangle, m);
  }
  static constexpr field colour(const char* name, QColor R::*m) {
    return make(name, field_kind::colour, m);
  }
  static constexpr field font(const char* name, QFont R::*m) {
    return make(name, field_kind::font, m);
  }
  static constexpr field enumeration(const char* name, int R::*m, std::span<const enum_name> names,
                                     int byDefault = 0) {
    field f = make(name, field_kind::enumeration, m, byDefault);
    f.info.names = names;
    return f;
  }
  static constexpr field channel(int R::*m) { return make("chann", field_kind::channel, m); }
  static constexpr field real(const char* name, double R::*m) {
    return make(name, field_kind::real, m);
  }
  static constexpr field common_size() {
    return make("size", field_kind::common_size, std::monostate{});
  }
  static constexpr field common_pos() {
    return make("pos", field_kind::common_pos, std::monostate{}).under("size");
  }

  constexpr field older(const char* name) const {
    field f = *this;
    f.info.older = name;
    return f;
  }
  constexpr field under(const char* parent) const {
    field f = *this;
    f.info.under = parent;
    return f;
  }
  constexpr field saved(save_rule rule) const {
    field f = *this;
    f.info.save = rule;
    return f;
  }
  constexpr field when(int holderValue) const {
    field f = *this;
    f.info.condition_kind = 1;
    f.info.condition_value = holderValue;
    return f;
  }
};

// The generic walks over a whole table.
template <class R>
void reset_fields(R& record, std::span<const field<R>> table) {
  for (const field<R>& f : table) reset_field(f.info, f.ref(record));
}

template <class R>
void load_fields(R& record, std::span<const field<R>> table, const QDomElement& element) {
  for (const field<R>& f : table) load_field(f.info, f.ref(record), record, element);
}

template <class R>
void save_fields(const R& record, std::span<const field<R>> table, QDomDocument& document,
                 QDomElement& element) {
  R& mutableRecord = const_cast<R&>(record);  // only read through the references
  for (const field<R>& f : table)
    save_field(f.info, f.ref(mutableRecord), record, document, element);
}

template <class R>
QList<property_entry> fields_property_list(const R& record, std::span<const field<R>> table) {
  R& mutableRecord = const_cast<R&>(record);  // only read through the references
  QList<property_entry> entries;
  for (const field<R>& f : table)
    add_entry(entries, f.info, field_entry(f.info, f.ref(mutableRecord), record));
  return entries;
}

// Sets the first field of that name; false when there is none or the value
// is refused.
template <class R>
bool set_field_by_name(R& record, std::span<const field<R>> table, const QString& name,
                       const QVariant& value) {
  for (const field<R>& f : table)
    if (name == QLatin1String(f.info.name)) return set_field(f.info, f.ref(record), record, value);
  return false;
}

}  // namespace dj::model
