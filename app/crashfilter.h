#pragma once

#include <QString>
#include <csignal>

namespace dj {

// The crash reporter's first half, inside the dying process. It only
// records: the signal, the registers, the stack and copies of the process's
// maps, status and the machine's memory figures go into a pending file that
// was opened at start. The next start packs the pending file into an
// archive (see crashreports.h); nothing is ever sent anywhere.

// Opens "crash_pending-<pid>.txt" in folder (owner-only, closed on exec) and
// prepares the stack walk, so that nothing needs loading once a crash came.
// False when the file cannot be created: a crash then leaves no report.
bool open_crash_report(const QString& folder);

// A clean exit: closes the pending file and removes it.
void close_crash_report();

// The path open_crash_report created; empty when none is open.
QString crash_report_path();

// The fatal-signal filter: writes the report into the pending file with
// async-signal-safe calls only. Always answers 0: the default handling of
// the signal follows.
long crash_filter(int signal, siginfo_t* info, void* context);

}  // namespace dj
