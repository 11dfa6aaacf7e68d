/*
 * Sorts failure reports by whether the same path was the last one seen in progress, hands back a
 * log line for each, and gathers them until takeNotice() drains the list into one text.
 */
#include "library/analysisfailures.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <utility>

namespace dj::dbase {

namespace {

constexpr int kProgress = 1;
constexpr int kFailed = 3;
// The status line has room for a few names.
constexpr qsizetype kNamed = 3;

QString tr(const char* text) { return QCoreApplication::translate("AnalysisFailures", text); }

}  // namespace

QString AnalysisFailures::take(const AudioAnalyzeData& report) {
  if (report.status == kProgress) {
    m_reading = report.path;
    return QString();
  }
  if (report.status != kFailed || report.path.isEmpty()) return QString();
  const QString reason =
      report.path == m_reading ? tr("not read to its end") : tr("cannot be opened");
  m_failures.append({report.path, reason});
  // The two-argument arg() fills both places in one pass, so a "%2" inside a path stays as it is.
  return tr("Not analysed: %1 (%2)").arg(report.path, reason);
}

QString AnalysisFailures::takeNotice() {
  const QList<Failure> failures = std::exchange(m_failures, {});
  // Otherwise a file that fails to open in the next batch could match a path left from this one
  // and get the wrong reason.
  m_reading.clear();
  if (failures.isEmpty()) return QString();
  QStringList named;
  for (const Failure& failure : failures.mid(0, kNamed))
    named << QStringLiteral("%1 (%2)").arg(QFileInfo(failure.path).fileName(), failure.reason);
  const QString names = named.join(QStringLiteral("; "));
  QString text =
      failures.size() == 1
          ? tr("1 file could not be analysed: %1").arg(names)
          : tr("%1 files could not be analysed: %2").arg(QString::number(failures.size()), names);
  // With 5 failures, three are named and "2 more" is added.
  if (failures.size() > kNamed)
    text += tr("; and %1 more (all in the log)").arg(failures.size() - kNamed);
  return text;
}

}  // namespace dj::dbase
