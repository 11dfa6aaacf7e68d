#pragma once

// Paths into the build and source trees, found when the test runs. They are
// not compiled in: an absolute folder in a compiler flag would make every
// clone's objects differ for the compiler cache.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace dj::test {

// The build tree: ORVATO_BINARY_DIR (ctest sets it), or else the folder
// above the running test program's own (<build>/tests).
inline QString buildDir() {
  const QString set = qEnvironmentVariable("ORVATO_BINARY_DIR");
  if (!set.isEmpty()) return set;
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
      .dir()
      .absoluteFilePath(QStringLiteral(".."));
}

// A file of the build tree named relative to it, as the build passes a
// program's place ("bin/render"); the running test fails when it is missing.
inline QString buildFile(const QString& relative) {
  const QString path = QDir::cleanPath(buildDir() + QLatin1Char('/') + relative);
  if (!QFileInfo::exists(path)) ADD_FAILURE() << "not in the build tree: " << path.toStdString();
  return path;
}

}  // namespace dj::test
