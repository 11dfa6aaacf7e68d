#pragma once

// A form's object tree as rows (object name, class, parent or layout, text)
// for comparing a built form with the rows it should have. The class is the
// demangled dynamic type, so a promoted class without a meta-object of its
// own shows under its own name.

#include <cxxabi.h>
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdlib>
#include <ostream>
#include <typeinfo>
#include <vector>

namespace dj::test {

struct FormRow {
  QString name;
  QString className;
  QString parent;  // the layout holding a widget, else the parent object
  QString text;    // a label's, button's or line edit's text
  bool operator==(const FormRow&) const = default;
};

inline void PrintTo(const FormRow& row, std::ostream* out) {
  *out << "{" << row.name.toStdString() << " | " << row.className.toStdString() << " | "
       << row.parent.toStdString() << " | " << row.text.toStdString() << "}";
}

inline QString demangledClass(const QObject* object) {
  const char* mangled = typeid(*object).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  const QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
  std::free(plain);
  return name;
}

namespace formtree_detail {

inline QLayout* holdingLayout(QLayout* layout, QWidget* widget) {
  if (!layout) return nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget) return layout;
    if (QLayout* inner = holdingLayout(item->layout(), widget)) return inner;
  }
  return nullptr;
}

inline QString textOf(const QObject* object) {
  if (auto* label = qobject_cast<const QLabel*>(object)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(object)) return button->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(object)) return edit->text();
  return {};
}

inline void walk(const QObject* object, std::vector<FormRow>* rows) {
  for (const QObject* child : object->children()) {
    const QString name = child->objectName();
    if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) {
      QString parent = object->objectName();
      if (auto* widget = qobject_cast<const QWidget*>(child)) {
        if (QWidget* owner = widget->parentWidget())
          if (QLayout* layout = holdingLayout(owner->layout(), const_cast<QWidget*>(widget)))
            parent = layout->objectName();
      }
      rows->push_back({name, demangledClass(child), parent, textOf(child)});
    }
    walk(child, rows);
  }
}

}  // namespace formtree_detail

// Every named object under root (root itself first), depth first in
// creation order; objects Qt names for itself ("qt_...") are left out.
inline std::vector<FormRow> formTree(const QObject* root) {
  std::vector<FormRow> rows{
      {root->objectName(), demangledClass(root), QString(), formtree_detail::textOf(root)}};
  formtree_detail::walk(root, &rows);
  return rows;
}

// Rows from a text file: one row a line, the four columns separated by
// " | "; "\n" in a text stands for a line break; lines starting with "#"
// and empty lines are skipped.
inline std::vector<FormRow> readFormTree(const QString& path) {
  std::vector<FormRow> rows;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return rows;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    QStringList columns = line.split(QStringLiteral(" | "));
    while (columns.size() < 4) columns << QString();
    for (QString& column : columns) column = column.trimmed().replace(QStringLiteral("\\n"), "\n");
    rows.push_back({columns[0], columns[1], columns[2], columns[3]});
  }
  return rows;
}

}  // namespace dj::test
