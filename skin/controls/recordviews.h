#pragma once

#include <QImage>

class QWidget;

namespace dj::model {
struct skin_node;
}

namespace dj::view {

// Builds the view of every record in a skin description's tree that has
// one, over the skin's texture: buttons, logos, panels, sliders, text
// zones, visuals, song positions and drop zones. The elements in a panel go into
// the panel's view, the others under parent; panels in a group share its
// number. Every record's window position becomes a position in its view's
// parent. Returns the number of views built.
int build_record_views(QWidget* parent, const model::skin_node* node, const QImage& texture);

// Tells every view under parent that the window is shown at sx, sy of its
// design size, as the main window does after a resize: views built from
// records scale their pictures only then.
void resize_record_views(QWidget* parent, float sx, float sy);

}  // namespace dj::view
