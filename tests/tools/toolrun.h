#pragma once

// Runs one of the program's command-line tools as a user does and keeps
// what it said.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace dj::test {

struct ToolRun {
  int exitCode = -1;  // -1: it did not finish in time, or crashed
  QString out;        // standard output
  QStringList lines;  // its non-empty lines
  QString errors;     // standard error
};

// `inChild` runs in the tool's process before it starts (a resource limit,
// a signal's disposition).
inline ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs = 30000,
                       const std::function<void()>& inChild = {}) {
  QProcess tool;
  if (inChild) tool.setChildProcessModifier(inChild);
  tool.start(program, arguments);
  ToolRun run;
  if (!tool.waitForFinished(timeoutMs)) {
    tool.kill();
    tool.waitForFinished();
    return run;
  }
  if (tool.exitStatus() != QProcess::NormalExit) return run;
  run.exitCode = tool.exitCode();
  run.out = QString::fromUtf8(tool.readAllStandardOutput());
  run.lines = run.out.split('\n', Qt::SkipEmptyParts);
  run.errors = QString::fromLocal8Bit(tool.readAllStandardError());
  return run;
}

}  // namespace dj::test
