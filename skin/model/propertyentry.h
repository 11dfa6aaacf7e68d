#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace dj::model {

// One attribute of an element record as an editor sees it. Entries that
// belong under another one are its sub-entries; an enumerated int carries
// the attribute "enumNames" (a QStringList in value order).
struct property_entry {
  QString name;
  QVariant value;
  int condition_kind = 0;    // 1: applies when the holding entry has condition_value
  QVariant condition_value;  // invalid for condition kind 0
  QList<property_entry> sub_entries;
  QList<QPair<QString, QVariant>> attributes;
  int value_type = 0;        // the QVariant type id of value
  bool enumeration = false;  // carries "enumNames"

  property_entry() = default;
  property_entry(const QString& entryName, const QVariant& entryValue)
      : name(entryName), value(entryValue), value_type(entryValue.typeId()) {}

  // The sub-entry or top-level entry of that name in a list; null when none.
  static const property_entry* find(const QList<property_entry>& entries, const QString& name);
};

}  // namespace dj::model
