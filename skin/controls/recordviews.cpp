#include "skin/controls/recordviews.h"

#include <QMetaObject>
#include <QWidget>

#include "skin/controls/buttonview.h"
#include "skin/controls/logoview.h"
#include "skin/model/button.h"
#include "skin/model/logo.h"
#include "skin/model/skin.h"

namespace dj::view {

namespace {

// The view of one record, or null for a kind with none.
QWidget* record_view(QWidget* parent, const model::skin_node& node, const QImage& texture) {
  if (const auto* record = dynamic_cast<const model::button*>(node.record))
    return new button_view(parent, *record, texture);
  if (const auto* record = dynamic_cast<const model::logo*>(node.record))
    return new logo_view(parent, *record, texture);
  return nullptr;
}

}  // namespace

int build_record_views(QWidget* parent, const model::skin_node* node, const QImage& texture) {
  int built = 0;
  for (const auto& child : node->children) {
    if (QWidget* view = record_view(parent, *child, texture)) {
      view->show();
      ++built;
    }
    built += build_record_views(parent, child.get(), texture);
  }
  return built;
}

void resize_record_views(QWidget* parent, float sx, float sy) {
  for (QWidget* view : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A button passes the call on to its caption itself.
    if (view->metaObject()->indexOfSlot("resize_received(float,float)") >= 0)
      QMetaObject::invokeMethod(view, "resize_received", Qt::DirectConnection, Q_ARG(float, sx),
                                Q_ARG(float, sy));
    if (!qobject_cast<button_view*>(view)) resize_record_views(view, sx, sy);
  }
}

}  // namespace dj::view
