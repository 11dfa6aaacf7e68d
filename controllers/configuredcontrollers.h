#pragma once

#include <QList>

#include "app/consoleid.h"

namespace dj {

// The controllers chosen on the hardware settings page (at most four),
// stored under "midi-devices". The page writes the list; the controller hub
// reads it whenever it brings the running controllers in line. GUI thread.
QList<console_id>& configuredControllers();

}  // namespace dj
