// The log file written from many threads at once, through several
// rotations, with a small cap.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <thread>
#include <vector>

#include "app/logfile.h"

using dj::LogFile;

// Every line is whole, the three files each stay under the cap, and what
// is lost is only the oldest: each thread's lines that are kept run without
// a gap, in order, and the last line written is the file's last.
TEST(LogFileThreads, ManyWritersKeepWholeLinesAndTheNewestUnderTheCap) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  constexpr qint64 kCap = 64 * 1024;
  constexpr int kThreads = 8;
  constexpr int kLines = 3000;
  {
    LogFile log(folder.path(), kCap);
    ASSERT_TRUE(log.isOpen());
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&log, t] {
        for (int n = 0; n < kLines; ++n)
          log.write(QStringLiteral("writer %1 line %2 %3").arg(t).arg(n).arg(QString(n % 40, 'x')).toUtf8());
      });
    }
    for (std::thread& writer : writers) writer.join();
    log.write("the end");
  }
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
            QStringList({"orvato.1.log", "orvato.2.log", "orvato.log"}));
  const QRegularExpression whole(QStringLiteral("^writer (\\d) line (\\d+) (x*)$"));
  std::map<int, std::vector<int>> kept;
  for (int age : {2, 1, 0}) {
    QFile file(LogFile::fileName(folder.path(), age));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_LE(bytes.size(), kCap) << age;
    if (age > 0) {
      EXPECT_GT(bytes.size(), kCap - 100) << age;  // full when moved down
    } else {
      EXPECT_TRUE(bytes.endsWith("\nthe end\n"));
    }
    for (const QByteArray& line : bytes.split('\n')) {
      if (line.isEmpty() || line == "the end") continue;
      const QRegularExpressionMatch match = whole.match(QString::fromUtf8(line));
      ASSERT_TRUE(match.hasMatch()) << line.constData();
      const int n = match.captured(2).toInt();
      EXPECT_EQ(match.captured(3).size(), n % 40) << line.constData();
      kept[match.captured(1).toInt()].push_back(n);
    }
  }
  ASSERT_FALSE(kept.empty());
  for (const auto& [thread, numbers] : kept) {
    SCOPED_TRACE(thread);
    EXPECT_EQ(numbers.back(), kLines - 1);
    for (std::size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1);
  }
}
