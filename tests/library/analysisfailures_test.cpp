// What the batch notice of the analysis says for the thread's reports: why
// each file failed (read in part, or never opened) and how many there were.
#include "library/analysisfailures.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace dj::dbase {
namespace {

TEST(AnalysisFailures, TheNoticeCountsTheBatchAndSaysWhyEachFileFailed) {
  using Report = std::pair<int, const char*>;  // status, path
  const struct {
    const char* name;
    std::vector<Report> reports;
    const char* notice;
    qsizetype logged;  // lines for the log
  } cases[] = {
      {"none", {{1, "/m/a.mp3"}, {2, "/m/a.mp3"}}, "", 0},
      {"read in part",
       {{1, "/m/a.mp3"}, {1, "/m/a.mp3"}, {3, "/m/a.mp3"}},
       "1 file could not be analysed: a.mp3 (not read to its end)",
       1},
      // d failed after another file's progress: it was never opened.
      {"never opened",
       {{3, "/m/b.mp3"}, {1, "/m/c.mp3"}, {2, "/m/c.mp3"}, {3, "/m/d.mp3"}},
       "2 files could not be analysed: b.mp3 (cannot be opened); d.mp3 (cannot be opened)",
       2},
      {"a stopped file", {{1, "/m/a.mp3"}, {2, ""}, {3, ""}}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisFailures failures;
    QStringList logged;
    for (const auto& [status, path] : c.reports) {
      AudioAnalyzeData report;
      report.status = status;
      report.path = path;
      const QString line = failures.take(report);
      if (!line.isEmpty()) logged << line;
    }
    EXPECT_EQ(failures.takeNotice(), QString(c.notice));
    EXPECT_EQ(logged.size(), c.logged) << logged.join("\n").toStdString();
    EXPECT_EQ(failures.takeNotice(), QString());  // the batch is forgotten
  }
}

}  // namespace
}  // namespace dj::dbase
