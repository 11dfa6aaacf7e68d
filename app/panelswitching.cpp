/*
 * Works out which panels a switch text shows and which of their group mates it hides, updating the
 * caller's list of visible names in place. Both overloads pick a side of the text by the list as
 * it was on entry, add the chosen panels, then remove the rest of their groups. One works on names
 * and group numbers alone; the other reads them from the widgets and can also show and hide those.
 */
#include "app/panelswitching.h"

#include <QLayout>
#include <QPointer>

#include "app/virtualpanel.h"

namespace dj {

namespace {

QStringList trimmedNames(const QString& side) {
  QStringList names = side.trimmed().split(QLatin1Char(';'));
  for (QString& name : names) name = name.trimmed();
  return names;
}

bool allVisible(const QStringList& names, const QStringList& visible) {
  for (const QString& name : names)
    if (!visible.contains(name)) return false;
  return true;
}

// The names of the side of a switch text that is shown: the second of two
// sides when every name of the first is visible, otherwise the first.
QStringList chosenNames(const QStringList& visible, const QString& switchText) {
  // Only exactly two sides toggle: "A^B" with A visible gives B, while "A^B^C" gives A whatever is
  // visible.
  const QStringList sides = switchText.split(QLatin1Char('^'));
  QString chosen = sides.first();
  if (sides.size() == 2 && allVisible(trimmedNames(sides.at(0)), visible)) chosen = sides.at(1);
  return trimmedNames(chosen);
}

}  // namespace

QStringList switch_panels(QStringList& visible, const QString& switchText,
                          const PanelGroupsByName& groupsByName, const PanelNamesByGroup& groups) {
  struct Shown {
    QString name;
    int group;
  };
  QList<Shown> shown;
  for (const QString& name : chosenNames(visible, switchText))
    for (int group : groupsByName.value(name)) shown.append({name, group});

  bool groupedPanelShown = false;
  QStringList shownNames;
  for (const Shown& panel : shown) {
    shownNames.append(panel.name);
    if (!visible.contains(panel.name)) visible.append(panel.name);
    if (panel.group != -1) groupedPanelShown = true;
  }
  // With A and B both in group 2, "A^B" and [A] visible, B is chosen and the list becomes [A, B];
  // the group's names less B leave [A] to remove, so the result is [B]. Taking out the names just
  // shown lets two panels of one group appear together.
  if (groupedPanelShown) {
    QStringList others;
    for (const Shown& panel : shown) others += groups.value(panel.group);
    for (const QString& name : shownNames) others.removeAll(name);
    for (const QString& name : others) {
      const qsizetype objects = groupsByName.value(name).size();
      for (qsizetype i = 0; i < objects; ++i) visible.removeOne(name);
    }
  }
  return visible;
}

QStringList switch_panels(QStringList& visible, const QString& switchText,
                          const PanelsByName& panels, const PanelNamesByGroup& groups, bool apply) {
  QList<Virtual_panel*> shown;
  for (const QString& name : chosenNames(visible, switchText))
    for (Virtual_panel* panel : panels.value(name))
      if (panel) shown.append(panel);

  // Layouts stay off while panels change, so that each parent re-arranges
  // its children once at the end.
  QList<QPointer<QLayout>> suspended;
  bool groupedPanelShown = false;
  QStringList shownNames;
  for (Virtual_panel* panel : shown) {
    if (apply) {
      QWidget* parent = panel->parentWidget();
      QLayout* layout = parent ? parent->layout() : nullptr;
      // Only a layout still enabled is switched off and noted, so a parent of several shown panels
      // is noted once and a layout disabled beforehand stays disabled.
      if (layout && layout->isEnabled()) {
        layout->setEnabled(false);
        suspended.append(layout);
      }
      panel->show();
    }
    const QString name = panel->name();
    shownNames.append(name);
    if (!visible.contains(name)) visible.append(name);
    if (panel->group() != -1) groupedPanelShown = true;
  }

  if (groupedPanelShown) {
    QStringList others;
    for (Virtual_panel* panel : shown) others += groups.value(panel->group());
    for (const QString& name : shownNames) others.removeAll(name);
    for (const QString& name : others) {
      for (Virtual_panel* panel : panels.value(name)) {
        if (apply && panel) panel->hide();
        // Outside the apply test, so the list changes the same way when no widget is touched.
        visible.removeOne(name);
      }
    }
  }

  for (const QPointer<QLayout>& layout : suspended)
    if (layout) layout->setEnabled(true);
  return visible;
}

}  // namespace dj
