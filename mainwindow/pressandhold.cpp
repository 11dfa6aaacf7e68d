/*
 * Reports success for every call and uses neither of its arguments.
 */
#include "mainwindow/pressandhold.h"

namespace dj::view {

bool set_press_and_hold(QWidget*, bool) { return true; }

}  // namespace dj::view
