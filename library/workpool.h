#pragma once

class QThreadPool;

namespace dj::dbase {

// The pool the library's long work runs on: a search over a list, its
// index, letting go of a long list. Not Qt's global pool: Qt's own painting
// splits a large fill, image conversion or scaling over that pool's threads
// and waits for them on the GUI thread, so our work filling it would hold
// the GUI thread in the middle of a paint until a thread came free.
QThreadPool* libraryWorkPool();

}  // namespace dj::dbase
