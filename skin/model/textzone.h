#pragma once

#include "skin/model/tablerecord.h"
#include "skin/model/textformat.h"

namespace dj::model {

// Element "textzone": a text display with up to five formatted lines
// (children "text1" to "text5"; "text" for the first in older files).
// After a load it always holds five formats, empty ones included.
class textzone : public table_record<textzone> {
 public:
  static constexpr int kKind = 8;
  static constexpr int kLines = 5;
  static std::span<const field<textzone>> fields();

  textzone() { reset_fields<textzone>(*this, fields()); }

  void load(const QDomElement& element) override;
  QDomElement save(QDomDocument& document) const override;
  QList<property_entry> property_list() const override;
  void set_property(const QString& name, const QVariant& value) override;

  int channel;
  QPoint mask;
  QRect mask_rect;
  bool elliptic;
  bool editable;
  bool capslock;
  text_formats formats;
};

// One line's format from a "textN" child, and back. Button captions use
// the same form.
text_format read_text_format(const QDomElement& child);
void write_text_format(QDomElement& child, const text_format& format);
// The per-line properties ("format" + n with "font", "color", "align",
// "scroll" and "resetcounter" + n under it), and setting one of them;
// set_text_format_property is false when no line's name matched.
void add_text_format_entries(QList<property_entry>& entries, const text_formats& formats);
bool set_text_format_property(text_formats& formats, const QString& name, const QVariant& value);

}  // namespace dj::model
