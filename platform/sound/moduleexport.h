#pragma once

// Compiled into each sound module (never linked from elsewhere): marks the
// one symbol a module exports; everything else stays hidden.
#define SND_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
