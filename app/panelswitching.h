#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace dj {

class Virtual_panel;

using PanelsByName = QHash<QString, QList<Virtual_panel*>>;
using PanelNamesByGroup = QHash<int, QStringList>;
// Per panel name, the group of each object registered under it, in
// registration order: the panel table without the widgets, which is all a
// thread other than the GUI thread may keep.
using PanelGroupsByName = QHash<QString, QList<int>>;

// Applies a panel switch text to the list of visible panel names (in the
// order they became visible) and returns a copy of the updated list.
// The switch text is "A;B" (show A and B) or "A;B^C;D" (show A and B unless
// both are already visible, then show C and D). Showing a panel of a group
// hides the other panels of that group. With apply the widgets are shown and
// hidden too (GUI thread only); without it only the list changes.
QStringList switch_panels(QStringList& visible, const QString& switchText,
                          const PanelsByName& panels, const PanelNamesByGroup& groups, bool apply);

// The same switch over the names and groups alone: the same list as the
// overload above without apply, and no widget is touched.
QStringList switch_panels(QStringList& visible, const QString& switchText,
                          const PanelGroupsByName& groupsByName, const PanelNamesByGroup& groups);

}  // namespace dj
