#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "library/track.h"

#include <ostream>

// Readable test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace dj::test {

// A path for a library file in the private home. With create, an empty
// file is made there (the library opens only files that exist).
QString libraryPath(const QString& name, bool create = false);

// Runs statements on the file through a connection of the test's own,
// outside the library; false and a message on the first failure.
bool execOn(const QString& path, const QStringList& statements, QString* error = nullptr);

// Every row of a query on the file, each row's values joined by "|"
// (NULL shows as "<null>").
QStringList rowsOf(const QString& path, const QString& query);

// A track record as a scan would make it, with a few fields set.
dj::dbase::TrackPtr makeTrack(const QString& absolutePath, const QString& title = "Title",
                              const QString& bpm = "120", const QString& length = "240");

}  // namespace dj::test
