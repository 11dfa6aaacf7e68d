/*
 * Walks a skin description's tree and creates the matching widget for each record, then lets a
 * later call rescale them all. build_record_views starts the recursive builder, which places a
 * panel's elements inside the panel's view and hands group numbers down. resize_record_views walks
 * the finished widgets instead of the tree and calls the resize slot by name, so the views need no
 * common base class.
 */
#include "skin/controls/recordviews.h"

#include <QMetaObject>
#include <QWidget>

#include "skin/controls/buttonview.h"
#include "skin/controls/dropzoneview.h"
#include "skin/controls/logoview.h"
#include "skin/controls/panelview.h"
#include "skin/controls/rhythmview.h"
#include "skin/controls/sliderview.h"
#include "skin/controls/songposview.h"
#include "skin/controls/textzoneview.h"
#include "skin/controls/visualview.h"
#include "skin/model/button.h"
#include "skin/model/dropzone.h"
#include "skin/model/logo.h"
#include "skin/model/panel.h"
#include "skin/model/rhythm.h"
#include "skin/model/skin.h"
#include "skin/model/slider.h"
#include "skin/model/songpos.h"
#include "skin/model/textzone.h"
#include "skin/model/visual.h"

namespace dj::view {

namespace {

struct builder {
  const QImage& texture;
  int groups = 0;  // groups numbered in file order, from 1
  int built = 0;

  // The view of one record, or null for a kind with none.
  QWidget* view_of(QWidget* parent, const model::skin_node& node, int group) const {
    const model::control* record = node.record;
    if (const auto* r = dynamic_cast<const model::button*>(record))
      return new button_view(parent, *r, texture);
    if (const auto* r = dynamic_cast<const model::logo*>(record))
      return new logo_view(parent, *r, texture);
    if (const auto* r = dynamic_cast<const model::panel*>(record))
      return new panel_view(parent, *r, texture, group);
    if (const auto* r = dynamic_cast<const model::textzone*>(record))
      return new textzone_view(parent, *r, texture);
    if (const auto* r = dynamic_cast<const model::visual*>(record))
      return new visual_view(parent, *r, texture);
    if (const auto* r = dynamic_cast<const model::songpos*>(record))
      return new songpos_view(parent, *r, texture);
    if (const auto* r = dynamic_cast<const model::slider*>(record))
      return new slider_view(parent, *r, texture);
    if (const auto* r = dynamic_cast<const model::rhythm*>(record))
      return new rhythm_view(parent, *r, texture);
    if (const auto* r = dynamic_cast<const model::dropzone*>(record))
      return new dropzone_view(parent, *r);
    return nullptr;
  }

  // A panel's elements go into its view; a group numbers the panels in it.
  void children(QWidget* parent, const model::skin_node* node, int group) {
    for (const auto& child : node->children) {
      // Numbers are taken on the way down: a group holding a panel with a second group inside,
      // followed by a third group, gives 1, 2 and 3. Other nodes pass on the number they got.
      const int childGroup = child->kind == model::kKindGroup ? ++groups : group;
      // Takes the surrounding group, not childGroup, which is meant for the nodes below this
      // child.
      QWidget* view = view_of(parent, *child, group);
      QWidget* inner = parent;
      if (view) {
        ++built;
        // A panel decides its own visibility.
        if (child->kind != model::kKindPanel) view->show();
        if (child->kind == model::kKindPanel) inner = view;
      }
      children(inner, child.get(), childGroup);
    }
  }
};

}  // namespace

int build_record_views(QWidget* parent, const model::skin_node* node, const QImage& texture) {
  builder b{texture};
  // Panels outside any group get -1, which no group can have because counting starts at 1.
  b.children(parent, node, -1);
  return b.built;
}

void resize_record_views(QWidget* parent, float sx, float sy) {
  // Only direct children are listed, so the recursion below can leave out what is inside a button;
  // a full search would resize a caption twice.
  for (QWidget* view : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A button passes the call on to its caption itself.
    if (view->metaObject()->indexOfSlot("resize_received(float,float)") >= 0)
      QMetaObject::invokeMethod(view, "resize_received", Qt::DirectConnection, Q_ARG(float, sx),
                                Q_ARG(float, sy));
    if (!qobject_cast<button_view*>(view)) resize_record_views(view, sx, sy);
  }
}

}  // namespace dj::view
