#pragma once

#include <QObject>
#include <QString>

// The process-wide sink for diagnostic messages of the library, the browser
// and the views: the program's log (category "orvato.notes"), never the
// screen, so calling it never changes what the caller does. The text is
// never used as a format string, so a path or title holding "%" is
// harmless. Not for audio threads (audio code does not log).
class Logger : public QObject {
  Q_OBJECT
 public:
  // What a DJ or whoever helps them needs to read (a file not imported, a
  // table created, a save that failed): logged in every run, as info.
  static void log(const QString& message);
  // What only someone following the code needs (each table checked, the
  // ranges a scan has done): debug, logged only when the rules ask for it
  // (QT_LOGGING_RULES="orvato.notes.debug=true").
  static void debug(const QString& message);

  static Logger* instance();

 private:
  Logger() = default;
};
