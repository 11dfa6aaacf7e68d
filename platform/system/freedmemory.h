#pragma once

namespace dj::platform {

// Gives the pages of memory the process has freed back to the system.
//
// glibc keeps what its heaps free for later requests: a thread's arena
// keeps what that thread's work used (a track's decoding, its waveform
// scan, an import's probes) until the same arena is asked for as much
// again, and with many threads that each take whichever arena is free,
// the freed pages stay resident in all of them: a night of loads and
// imports grew the program by tens of MB per hundred loads while the heap
// in use stayed flat. Called where a large piece of work has just been let
// go, on a worker: it walks every arena under that arena's lock (the audio
// threads take none) and takes milliseconds. A call while another runs
// returns at once; that one does the work. Nothing happens with another
// allocator.
void releaseFreedMemory();

}  // namespace dj::platform
