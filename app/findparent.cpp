/*
 * Walks up the QObject parent chain, testing start itself first; a null start gives null.
 */
#include "app/findparent.h"

#include <QObject>

namespace dj {

QObject* find_parent_by_name(QObject* start, const QString& name) {
  for (QObject* object = start; object; object = object->parent())
    if (object->objectName() == name) return object;
  return nullptr;
}

}  // namespace dj
