/*
 * Finds a view's hub by object name, null when the type differs.
 */
#include "skin/controls/viewwiring.h"

#include "app/findparent.h"

namespace dj::view {

view_hub* ViewWiring::find_hub(QObject* view) {
  return qobject_cast<view_hub*>(find_parent_by_name(view, QStringLiteral("resizable_skin")));
}

}  // namespace dj::view
