#pragma once

#include <QString>
#include <QStringList>

namespace dj {

// The crash reporter's second half, at the next start: every non-empty
// pending file that another process of this data folder left behind (see
// crashfilter.h) becomes "crash_data<N>.zip" in the folder, N the smallest
// number not taken, holding config.xml, the keyboard and midi mappings, a
// log of the machine and the installation and the raw report. Empty
// pending files (a process that was killed) are removed. A folder that
// cannot take the archive keeps the pending file for a later start.
//
// executable and shareFolder are the program's own files whose hashes the
// log lists. Returns the archives written.
QStringList pack_crash_reports(const QString& dataFolder, const QString& executable,
                               const QString& shareFolder);

}  // namespace dj
