#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>

namespace dj {

// The program's log file, "orvato.log" in a folder, with the two before it
// kept as "orvato.1.log" and "orvato.2.log". A line that would take the
// file over its cap first moves the files down (the oldest goes) and
// starts a new one, so the three never hold much more than three caps. A
// line longer than a quarter of the cap is cut there.
//
// Any thread may write; each line is appended whole under a lock, with one
// write() to the page cache (a few microseconds; a rotation adds two
// renames). Audio threads never log. A file that cannot be opened or
// written loses its lines and nothing else.
class LogFile {
 public:
  static constexpr qint64 kCapBytes = 2 * 1024 * 1024;

  explicit LogFile(const QString& folder, qint64 capBytes = kCapBytes);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool isOpen() const;
  // The folder's current log and the older ones, newest first.
  static QString fileName(const QString& folder, int age = 0);
  // Appends the line and a newline.
  void write(const QByteArray& line);

 private:
  void open();
  void rotate();

  const QString m_folder;
  const qint64 m_cap;
  mutable std::mutex m_mutex;
  int m_fd = -1;
  qint64 m_size = 0;
};

// Every message the program logs goes, as before, to the handler installed
// before (standard error) and, formatted the same way, to a LogFile in
// folder, after a first line with the date and time of this start. Until
// removeLogFile, which the program calls before it ends.
//
// The trace scopes' lines are logged meanwhile too, in category
// "orvato.trace": a step's end line, with its time, as info; every other
// line as debug, logged only when the logging rules ask for it
// (QT_LOGGING_RULES="orvato.trace.debug=true").
void installLogFile(const QString& folder);
void removeLogFile();

}  // namespace dj
