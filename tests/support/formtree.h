#pragma once

// A form's object tree as rows (object name, class, parent or layout, text)
// for comparing a built form with the rows it should have. The class is the
// demangled dynamic type, so a promoted class without a meta-object of its
// own shows under its own name.

#include <cxxabi.h>
#include <QAbstractButton>
#include <QBoxLayout>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QMetaEnum>
#include <QObject>
#include <QSet>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <QStyle>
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

// A laid-out form's tree with what its layout needs: one row per widget,
// layout and spacer, depth first through the layouts (a widget, then the
// layout installed on it and that layout's items in order, then its
// children that sit in no layout). Spacers have no object name; a spacer is
// named spacer_<layout>_<n>, n counting the spacers of its layout from 0.
struct FormItemRow {
  QString name;
  QString className;
  QString parent;  // the holding layout, else the parent widget
  QString index;   // the position in the holding layout
  QString minimum;
  QString maximum;
  QString policy;   // horizontal/vertical; a spacer's policies
  QString margins;  // left,top,right,bottom
  QString spacing;
  QString stretch;   // the layout's item stretches, "-" when all are 0
  QString geometry;  // x,y,w,h
  QString frame;     // shape/shadow of a QFrame
  QString styleSheet;
  QString text;  // a button's text
  bool operator==(const FormItemRow&) const = default;
};

inline void PrintTo(const FormItemRow& r, std::ostream* out) {
  *out << (QStringList{r.name, r.className, r.parent, r.index, r.minimum, r.maximum, r.policy,
                       r.margins, r.spacing, r.stretch, r.geometry, r.frame, r.styleSheet, r.text}
               .join(QStringLiteral(" | "))
               .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
               .replace(QLatin1Char('\t'), QStringLiteral("\\t"))
               .toStdString());
}

namespace formtree_detail {

inline QString sizeText(QSize size) {
  return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

inline QString policyText(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical) {
  const QMetaEnum names = QMetaEnum::fromType<QSizePolicy::Policy>();
  return QString::fromLatin1(names.valueToKey(horizontal)) + QLatin1Char('/') +
         QString::fromLatin1(names.valueToKey(vertical));
}

inline bool formObject(const QObject* object) {
  return !object->objectName().isEmpty() && !object->objectName().startsWith(QLatin1String("qt_"));
}

struct ItemWalk {
  QSet<QString> opaque;  // widgets whose own children are not the form's
  std::vector<FormItemRow>* rows;

  void widget(QWidget* w, const QString& parent, const QString& index) {
    FormItemRow row;
    row.name = w->objectName();
    row.className = demangledClass(w);
    row.parent = parent;
    row.index = index;
    row.minimum = sizeText(w->minimumSize());
    row.maximum = sizeText(w->maximumSize());
    row.policy = policyText(w->sizePolicy().horizontalPolicy(), w->sizePolicy().verticalPolicy());
    row.margins = row.spacing = row.stretch = QStringLiteral("-");
    const QRect g = w->geometry();
    row.geometry =
        QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    row.frame = QStringLiteral("-");
    if (auto* frame = qobject_cast<QFrame*>(w)) {
      const QMetaEnum shapes = QMetaEnum::fromType<QFrame::Shape>();
      const QMetaEnum shadows = QMetaEnum::fromType<QFrame::Shadow>();
      row.frame = QString::fromLatin1(shapes.valueToKey(frame->frameShape())) + QLatin1Char('/') +
                  QString::fromLatin1(shadows.valueToKey(frame->frameShadow()));
    }
    row.styleSheet = w->styleSheet();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) row.text = button->text();
    rows->push_back(row);
    if (opaque.contains(row.name)) return;
    QLayout* own = w->layout();
    if (own && formObject(own)) layout(own, row.name, QStringLiteral("-"));
    for (QObject* child : w->children()) {
      auto* cw = qobject_cast<QWidget*>(child);
      if (!cw || !formObject(cw) || cw->isWindow()) continue;
      if (own && holdingLayout(own, cw)) continue;
      widget(cw, row.name, QStringLiteral("-"));
    }
  }

  void layout(QLayout* l, const QString& parent, const QString& index) {
    FormItemRow row;
    row.name = l->objectName();
    row.className = demangledClass(l);
    row.parent = parent;
    row.index = index;
    row.minimum = row.maximum = row.policy = row.geometry = row.frame = QStringLiteral("-");
    const QMargins m = l->contentsMargins();
    row.margins =
        QStringLiteral("%1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
    row.spacing = QString::number(l->spacing());
    QStringList stretches;
    bool any = false;
    if (auto* box = qobject_cast<QBoxLayout*>(l))
      for (int i = 0; i < box->count(); ++i) {
        stretches << QString::number(box->stretch(i));
        any |= box->stretch(i) != 0;
      }
    row.stretch = any ? stretches.join(QLatin1Char(',')) : QStringLiteral("-");
    rows->push_back(row);
    int spacers = 0;
    for (int i = 0; i < l->count(); ++i) {
      QLayoutItem* item = l->itemAt(i);
      if (QWidget* w = item->widget()) {
        widget(w, row.name, QString::number(i));
      } else if (QLayout* inner = item->layout()) {
        layout(inner, row.name, QString::number(i));
      } else if (QSpacerItem* spacer = item->spacerItem()) {
        FormItemRow s;
        s.name = QStringLiteral("spacer_%1_%2").arg(row.name).arg(spacers++);
        s.className = QStringLiteral("QSpacerItem");
        s.parent = row.name;
        s.index = QString::number(i);
        s.minimum = sizeText(spacer->sizeHint());
        s.policy = policyText(spacer->sizePolicy().horizontalPolicy(),
                              spacer->sizePolicy().verticalPolicy());
        s.maximum = s.margins = s.spacing = s.stretch = s.geometry = s.frame = QStringLiteral("-");
        rows->push_back(s);
      }
    }
  }
};

}  // namespace formtree_detail

// The rows of a main window's form: the window, its central widget's tree
// and its status bar. The children of the widgets named in opaque (elements
// that build their own insides) are left out.
inline std::vector<FormItemRow> formItemTree(QMainWindow* window,
                                             const QSet<QString>& opaque = {}) {
  std::vector<FormItemRow> rows;
  formtree_detail::ItemWalk walk{opaque, &rows};
  walk.widget(window, QString(), QStringLiteral("-"));
  rows.erase(rows.begin() + 1, rows.end());  // the window's own layout is Qt's
  if (QWidget* central = window->centralWidget())
    walk.widget(central, window->objectName(), QStringLiteral("-"));
  if (QWidget* bar = window->statusBar())
    walk.widget(bar, window->objectName(), QStringLiteral("-"));
  return rows;
}

// The rows of a form set up in root (a placeholder that keeps its name).
inline std::vector<FormItemRow> formItemTree(QWidget* root, const QSet<QString>& opaque = {}) {
  std::vector<FormItemRow> rows;
  formtree_detail::ItemWalk walk{opaque, &rows};
  walk.widget(root, QString(), QStringLiteral("-"));
  return rows;
}

// Fills in what a "-" or "d" in the table stands for: an unset spacing is
// the holding layout's, or the style's on a widget; a default margin is the
// style's on a widget and 0 in a nested layout. Other "-" columns are not
// compared.
inline void resolveFormRows(std::vector<FormItemRow>& expected, std::vector<FormItemRow>& actual,
                            QWidget* root) {
  QMap<QString, QString> spacing;
  for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    FormItemRow& e = expected[i];
    FormItemRow& a = actual[i];
    QString* columns[][2] = {{&e.className, &a.className}, {&e.index, &a.index},
                             {&e.minimum, &a.minimum},     {&e.maximum, &a.maximum},
                             {&e.policy, &a.policy},       {&e.geometry, &a.geometry},
                             {&e.frame, &a.frame}};
    for (auto& column : columns)
      if (*column[0] == QLatin1String("-")) *column[1] = QStringLiteral("-");
    if (!e.className.endsWith(QLatin1String("BoxLayout"))) continue;
    const bool onWidget = e.index == QLatin1String("-");
    QWidget* holder =
        onWidget ? (root->objectName() == e.parent ? root : root->findChild<QWidget*>(e.parent))
                 : nullptr;
    if (onWidget && !holder) continue;
    if (e.spacing == QLatin1String("-")) {
      if (onWidget) {
        const bool across = e.className == QLatin1String("QHBoxLayout");
        e.spacing = QString::number(holder->style()->pixelMetric(
            across ? QStyle::PM_LayoutHorizontalSpacing : QStyle::PM_LayoutVerticalSpacing, nullptr,
            holder));
      } else {
        e.spacing = spacing.value(e.parent);
      }
    }
    spacing.insert(e.name, e.spacing);
    QStringList margins = e.margins == QLatin1String("-") ? QStringList{"d", "d", "d", "d"}
                                                          : e.margins.split(QLatin1Char(','));
    const QStyle::PixelMetric metrics[] = {QStyle::PM_LayoutLeftMargin, QStyle::PM_LayoutTopMargin,
                                           QStyle::PM_LayoutRightMargin,
                                           QStyle::PM_LayoutBottomMargin};
    for (int side = 0; side < margins.size() && side < 4; ++side)
      if (margins[side] == QLatin1String("d"))
        margins[side] =
            onWidget ? QString::number(holder->style()->pixelMetric(metrics[side], nullptr, holder))
                     : QStringLiteral("0");
    e.margins = margins.join(QLatin1Char(','));
  }
}

// Item rows from a text file, by section: a line "@name" starts a section,
// columns are separated by " | ", "\n" and "\t" in a text stand for a line
// break and a tab, "#" lines and empty lines are skipped.
inline QMap<QString, std::vector<FormItemRow>> readFormItemTree(const QString& path) {
  QMap<QString, std::vector<FormItemRow>> sections;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return sections;
  QString section;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('@'))) {
      section = line.mid(1).trimmed();
      continue;
    }
    QStringList c = line.split(QStringLiteral(" | "));
    while (c.size() < 14) c << QString();
    for (QString& column : c)
      column = column.trimmed()
                   .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                   .replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    sections[section].push_back(
        {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13]});
  }
  return sections;
}

}  // namespace dj::test
