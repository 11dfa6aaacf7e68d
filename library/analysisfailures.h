#pragma once

#include <QList>
#include <QString>

#include "audio/records/enginerecords.h"

namespace dj::dbase {

// The files an analysis batch could not analyse, told once when the batch
// ends: the analysis thread's error reports follow one another faster than
// the status line can show them, so each goes to the log as it comes and
// the status line gets one notice for them all.
//
// It follows the thread's reports in order: a failure that came after the
// file's progress was reported was read in part (the file could not be read
// to its end); one without any progress could not be opened (a file no
// deck plays, or one gone from its place). GUI thread.
class AnalysisFailures {
 public:
  // Takes one report of the analysis thread; for a failure, the line the
  // log gets for it (its whole path and why), empty otherwise.
  QString take(const AudioAnalyzeData& report);
  // The notice of the failures since the last one, empty when there were
  // none: their count and the first files' names with why, and the batch
  // is forgotten.
  QString takeNotice();

 private:
  struct Failure {
    QString path;
    QString reason;
  };
  QList<Failure> m_failures;
  QString m_reading;  // the file whose progress came last
};

}  // namespace dj::dbase
