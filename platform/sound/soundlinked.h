#pragma once

#include "platform/sound/soundapi.h"

namespace dj::snd {

// Binds the sound modules linked into this executable (tests, benchmarks
// and tools link them; the program loads them at run time instead).
// The entries of the modules linked into this program; a test may replace
// one with a wrapper of its own before binding.
ModuleEntries linkedModuleEntries();

bool bindLinkedModules(snd_log_fn log = nullptr, void* logUser = nullptr);

}  // namespace dj::snd
