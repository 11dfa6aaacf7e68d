/*
 * Expands the DJ_ROW entries of probes.def into declarations for the skin_probes family.
 */
#pragma once

#include "probeview.h"
#include "skin/controls/catalogue/rows.h"

namespace dj::view {

#define DJ_ROW(cls, definition) DJ_DECLARE_ELEMENT(skin_probes, cls, definition)
#include "probes.def"
#undef DJ_ROW

}  // namespace dj::view
