#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <initializer_list>

#include "app/controlvalue.h"
#include "app/uiactions.h"

namespace dj::view {

// A skin element's definition string: fields separated by ";", empty fields
// kept and nothing trimmed. A position past the last field reads as an empty
// field, so a short string never reads out of bounds, and each reader gives
// its default for text it cannot use.
class DefinitionFields {
 public:
  explicit DefinitionFields(const QString& definition);

  int size() const { return int(m_fields.size()); }
  QString text(int index) const;

  // The field kinds.
  int channel(int index) const;          // 0 when it names no channel
  UIActionEnum action(int index) const;  // 0 "nothing" when unknown
  control_value value(int index) const;
  int integer(int index, bool* ok = nullptr) const;  // 0 when not a number
  QFont font(int index) const;                       // the application font when unusable
  QColor colour(int index) const;                    // invalid when unusable
  // The position of the field's text among names (case-sensitive), or
  // fallback.
  int enumeration(int index, std::initializer_list<const char*> names, int fallback) const;

  // The tool tip of a view bound to action: its help text, translated.
  static QString tool_tip(UIActionEnum action);

 private:
  QStringList m_fields;
};

}  // namespace dj::view
