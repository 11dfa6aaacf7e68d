#pragma once

// The look the library panel's menus share: light text on the dark grey of
// the panel, the item under the pointer on a grey gradient. Each menu sets
// it on itself: without it a menu takes the style sheets of the widgets
// around it (the tree's pane paints every widget black) and keeps the
// palette's dark text.
namespace dj::view {

inline constexpr char kLibraryMenuStyle[] =
    "QMenu {background:#1f1c1e;color:white;}QMenu::item{background:#1f1c1e;color:white;}"
    "QMenu::item:selected{background:qlineargradient(x1:0,y1:1,x2:1, y2:1, stop:0 #1f1c1e, "
    "stop:1 #b3b3b3);}";

}  // namespace dj::view
