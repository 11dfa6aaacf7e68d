#pragma once

#include "skin/model/slider.h"

namespace dj::model {

// Element "slider2d": a two-axis pad. Each axis has its own action; the
// two share the channel, the main value and the gesture values.
class slider2d : public table_record<slider2d> {
 public:
  static constexpr int kKind = 3;
  static std::span<const field<slider2d>> fields();

  slider2d() { reset_fields<slider2d>(*this, fields()); }

  void load(const QDomElement& element) override;
  QDomElement save(QDomDocument& document) const override;
  QList<property_entry> property_list() const override;
  void set_property(const QString& name, const QVariant& value) override;

  gesture_bindings horizontal;
  gesture_bindings vertical;
  slider_pictures pictures;
  int thumb_sensibility = 0;
  bool relative = false;
};

}  // namespace dj::model
