#pragma once

// The control vocabulary the engine speaks: actions, control values and
// parameters.
#include "app/controlparam.h"
#include "app/controlvalue.h"
#include "app/uiactions.h"
