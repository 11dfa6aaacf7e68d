#pragma once

#include "skin/model/control.h"
#include "skin/model/elementfactory.h"
#include "skin/model/fieldtable.h"

namespace dj::model {

// The operations of a record that its field table describes. R provides
// `static std::span<const field<R>> fields()` and `static constexpr int kKind`;
// its constructor calls reset_fields for the table's defaults. A record with
// steps of its own overrides load or save and calls these around them.
template <class R>
class table_record : public control {
 public:
  void load(const QDomElement& element) override { load_fields(self(), R::fields(), element); }
  QDomElement save(QDomDocument& document) const override {
    QDomElement element = document.createElement(tag_of_kind(R::kKind));
    save_fields(self(), R::fields(), document, element);
    return element;
  }
  QList<property_entry> property_list() const override {
    return fields_property_list(self(), R::fields());
  }
  void set_property(const QString& name, const QVariant& value) override {
    set_field_by_name(self(), R::fields(), name, value);
  }
  control* clone() const override { return new R(self()); }

 protected:
  R& self() { return static_cast<R&>(*this); }
  const R& self() const { return static_cast<const R&>(*this); }
};

}  // namespace dj::model
