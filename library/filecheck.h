#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace dj::dbase {

// SQLite's quick check of an open library file, which reads every page:
// `damage` is set for a damaged file or one that is no database, `failure`
// for a file that could not be read (busy, unreadable); both stay empty for
// a sound file.
void quickCheck(QSqlDatabase& db, QString* damage, QString* failure);
// The same on a query of a connection made for it.
void quickCheck(QSqlQuery& query, QString* damage, QString* failure);

// The quick check of the library file run ahead, on a worker thread, while
// the rest of the start goes on: a large library takes a noticeable part of
// the start to read through. Opening the file takes the result instead of
// checking again, but only while the file is byte for byte the one that was
// checked (same file, size and change times, nothing in its log); otherwise
// the opening checks it itself, as without a check ahead.
//
// A file the library closed for good after opening it sound is remembered
// as it was left (recordLeftSound). A start that finds it unchanged since
// (the same file, size and change times to the nanosecond, no log) takes it
// as checked without reading it: it was checked (or taken as checked so)
// when opened, and only this program's own committed writes came after. Any other writer changes its
// change time, which no program can set back, and a run that ended without
// closing it leaves a log or a changed file; either way it is checked.
class FileCheckAhead {
 public:
  // Starts checking path; a check ahead still running is ended first and
  // its result dropped. Nothing starts for a missing or empty file, or one
  // without the SQLite header (opening refuses it without a check); nothing
  // needs to run for a file left sound and unchanged.
  static void start(const QString& path);
  // Remembers path as it is now, as the file the library left sound (in
  // the user's cache folder). Nothing is remembered while a log lies
  // beside it.
  static void recordLeftSound(const QString& path);
  // Whether path is the file last recorded so, and still as it was then.
  static bool isLeftSound(const QString& path);
  // True, with the findings, when a check ahead of path ran on the file as
  // it is now; waits for the check to end. False otherwise: the caller
  // checks the file itself. Either way no check ahead is left afterwards.
  static bool take(const QString& path, QString* damage, QString* failure);
  // Waits until a check ahead has ended; its result stays to be taken.
  // For tests, which change the file once it was checked.
  static void waitUntilChecked();
};

}  // namespace dj::dbase
