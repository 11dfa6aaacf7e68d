#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace dj {

class Virtual_panel;

using PanelsByName = QHash<QString, QList<Virtual_panel*>>;
using PanelNamesByGroup = QHash<int, QStringList>;

// Applies a panel switch text to the list of visible panel names (in the
// order they became visible) and returns a copy of the updated list.
// The switch text is "A;B" (show A and B) or "A;B^C;D" (show A and B unless
// both are already visible, then show C and D). Showing a panel of a group
// hides the other panels of that group. With apply the widgets are shown and
// hidden too (GUI thread only); without it only the list changes.
QStringList switch_panels(QStringList& visible, const QString& switchText,
                          const PanelsByName& panels, const PanelNamesByGroup& groups, bool apply);

}  // namespace dj
