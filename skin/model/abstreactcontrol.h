#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>

class QDomDocument;
class QDomElement;

namespace dj::model {

struct property_entry;

// What every element record of a skin description offers: reading and
// writing its XML element, a name-based view of its attributes for an
// editor, its rectangle, a copy, and reference counting. The order of the
// operations is fixed; the class holds no data.
class abstreact_control {
 public:
  virtual ~abstreact_control() = default;

  virtual void load(const QDomElement& element) = 0;
  // A new element made by the document with the record's tag; not attached.
  virtual QDomElement save(QDomDocument& document) const = 0;
  virtual QList<property_entry> property_list() const = 0;
  // An unknown name changes nothing.
  virtual void set_property(const QString& name, const QVariant& value) = 0;
  virtual QRect geometry() const = 0;
  // A new record (reference count 1) with every field of this one.
  virtual abstreact_control* clone() const = 0;
  virtual void retain() = 0;
  // Destroys the record when the count reaches 0.
  virtual void release() = 0;
};

}  // namespace dj::model
