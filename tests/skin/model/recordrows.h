#pragma once

// Element records as the table tests see them: loaded from element text,
// their property lists as lines, their saved element as text, and a table
// runner that checks fields, saved text and a load-save-load round trip.

#include <gtest/gtest.h>

#include <QColor>
#include <QDomDocument>
#include <QFont>
#include <QStringList>
#include <functional>
#include <vector>

#include "skin/model/control.h"
#include "skin/model/elementfactory.h"
#include "skin/model/propertyentry.h"
#include "tests/skin/model/describedelement.h"

namespace dj::test {

inline QString entry_text(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QPoint:
      return QString("(%1,%2)").arg(value.toPoint().x()).arg(value.toPoint().y());
    case QMetaType::QSize:
      return QString("%1x%2").arg(value.toSize().width()).arg(value.toSize().height());
    case QMetaType::QRect: {
      const QRect r = value.toRect();
      return QString("[%1,%2 %3x%4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QColor:
      return value.value<QColor>().isValid() ? value.value<QColor>().name() : "invalid";
    case QMetaType::QFont:
      return value.value<QFont>().toString();
    default:
      return value.toString();
  }
}

// Entries as lines "name=value", sub-entries indented, conditions after "?".
inline void flatten_entries(const QList<model::property_entry>& entries, int depth,
                            QStringList& out) {
  for (const model::property_entry& entry : entries) {
    QString line = QString(depth, u' ') + entry.name + "=" + entry_text(entry.value);
    if (entry.condition_kind == 1) line += "?" + entry.condition_value.toString();
    out << line;
    flatten_entries(entry.sub_entries, depth + 1, out);
  }
}
inline QStringList listed_entries(const model::control& record) {
  QStringList out;
  flatten_entries(record.property_list(), 0, out);
  return out;
}

inline model::control* loaded_record(int kind, const QString& xml) {
  QDomDocument document;
  EXPECT_TRUE(bool(document.setContent(xml))) << qPrintable(xml);
  model::control* record = model::element_factory(kind);
  record->load(document.documentElement());
  return record;
}

inline QString saved_record(const model::control& record) {
  QDomDocument document;
  return described(record.save(document));
}

// Load, save, load again: the same property list and the same saved text.
inline void expect_record_round_trip(int kind, const QString& xml) {
  model::control* first = loaded_record(kind, xml);
  QDomDocument document;
  document.appendChild(first->save(document));
  model::control* second = loaded_record(kind, document.toString());
  EXPECT_EQ(listed_entries(*second).join('\n').toStdString(),
            listed_entries(*first).join('\n').toStdString());
  EXPECT_EQ(saved_record(*second).toStdString(), saved_record(*first).toStdString());
  first->release();
  second->release();
}

template <class R>
struct record_row {
  const char* xml;
  std::function<void(const R&)> check;
  const char* saved = nullptr;  // the element as described(); null: not checked
  bool lossless = true;         // false where the form itself drops a value
};

template <class R>
void run_record_rows(const std::vector<record_row<R>>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.xml);
    model::control* record = loaded_record(R::kKind, QString::fromUtf8(r.xml));
    r.check(*static_cast<R*>(record));
    if (r.saved) {
      EXPECT_EQ(saved_record(*record).toStdString(), r.saved);
    }
    record->release();
    if (r.lossless) expect_record_round_trip(R::kKind, QString::fromUtf8(r.xml));
  }
}

}  // namespace dj::test
