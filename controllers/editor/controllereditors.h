#pragma once

#include <QList>

namespace dj {

class midi_controller_edit;

// The mapping editors of the configured controllers that are present, one
// per controller, in the order the hardware settings page made them. The
// page alone creates and deletes them (they are its tabs); the mapping page
// loads and saves mappings through them. GUI thread only.
QList<midi_controller_edit*>& controllerEditors();

}  // namespace dj
