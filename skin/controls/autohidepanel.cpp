/*
 * Shows or hides the panel by the window width the view hub sends: with a minimum of 1000, 1000
 * shows it and 999 hides it.
 */
#include "skin/controls/autohidepanel.h"

#include "skin/controls/viewwiring.h"

namespace dj::view {

auto_hide_panel::auto_hide_panel(QWidget* parent, int minimum_window_width)
    : QWidget(parent), m_minimumWidth(minimum_window_width) {
  if (view_hub* hub = ViewWiring::find_hub(this))
    connect(hub, &view_hub::send_resize_event, this, &auto_hide_panel::resize_received);
}

void auto_hide_panel::resize_received(int width, int) { setVisible(width >= m_minimumWidth); }

}  // namespace dj::view
