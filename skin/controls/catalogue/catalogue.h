#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <span>
#include <typeinfo>

namespace dj::view {

// One element class of the built-in catalogue.
struct catalogue_entry {
  const char* family;                   // the family base, "skin_buttons"
  const char* name;                     // the class, "dj::view::play_button_deck1"
  const char* definition;               // the literal its constructor passes
  QWidget* (*create)(QWidget* parent);  // a new element of the class
  // A view of the family base built from any definition, for comparing an
  // element with its row.
  QWidget* (*create_base)(QWidget* parent, const QString& definition);
  const std::type_info* base_type;           // the family base
  bool (*is_family)(const QWidget* widget);  // widget derives from the base
};

// Every registered element, family by family.
std::span<const catalogue_entry> catalogue();
// The entry of a class ("dj::view::close_button" or "close_button"), or
// null.
const catalogue_entry* find_catalogue_entry(const QString& name);
// The entries of one family, in row order.
QList<const catalogue_entry*> catalogue_family(const QString& family);

namespace detail {
template <class Element>
QWidget* create_element(QWidget* parent) {
  return new Element(parent);
}
template <class Base>
QWidget* create_base(QWidget* parent, const QString& definition) {
  return new Base(parent, definition);
}
// A family whose base takes one int in place of a definition string: the
// entry's literal is that int.
template <class Base>
QWidget* create_base_from_argument(QWidget* parent, const QString& argument) {
  return new Base(parent, argument.toInt());
}
template <class Base>
bool is_family(const QWidget* widget) {
  return dynamic_cast<const Base*>(widget) != nullptr;
}
}  // namespace detail

}  // namespace dj::view

// A registry entry of one row, for a table of catalogue_entry (the class
// and its base are looked up in dj::view).
#define DJ_CATALOGUE_ENTRY(base, cls, definition)        \
  {#base,                                                \
   "dj::view::" #cls,                                    \
   definition,                                           \
   &::dj::view::detail::create_element<::dj::view::cls>, \
   &::dj::view::detail::create_base<::dj::view::base>,   \
   &typeid(::dj::view::base),                            \
   &::dj::view::detail::is_family<::dj::view::base>},

// The entry of a class whose base takes an int argument; the class's family
// is its base.
#define DJ_CATALOGUE_ARGUMENT_ENTRY(base, cls, argument)             \
  {#base,                                                            \
   "dj::view::" #cls,                                                \
   #argument,                                                        \
   &::dj::view::detail::create_element<::dj::view::cls>,             \
   &::dj::view::detail::create_base_from_argument<::dj::view::base>, \
   &typeid(::dj::view::base),                                        \
   &::dj::view::detail::is_family<::dj::view::base>},
