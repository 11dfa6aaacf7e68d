#pragma once

#include <QThread>

namespace dj::platform {

// Under Linux's normal scheduler every thread has the same static priority,
// so the priorities QThread takes below NormalPriority change nothing there;
// what ranks ordinary threads is their nice level. A background thread is
// therefore made nicer than the main (GUI) thread: LowPriority by 5,
// LowestPriority by 10 (capped at 19). IdlePriority is already honoured
// (SCHED_IDLE); NormalPriority and above are left to QThread.
int niceIncrementFor(QThread::Priority priority);

// Makes the calling thread as much nicer than the main thread as `priority`
// asks; a thread already that nice is left alone. A nice level once raised
// cannot be lowered again without privileges, so only call it from a thread
// that does background work for the rest of its life.
void lowerCurrentThreadPriority(QThread::Priority priority);

// Starts `thread` at `priority`; below NormalPriority the thread, as its
// first act (from QThread::started, before run()), takes the nice level
// that priority stands for. Safe to call for each restart of one thread.
void startInBackground(QThread* thread, QThread::Priority priority);

}  // namespace dj::platform
