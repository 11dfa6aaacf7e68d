#pragma once

#include <QObject>
#include <QString>

// The process-wide sink for diagnostic messages of the library, the browser
// and the views: the program's log (category "orvato.notes", info), never
// the screen, so calling it never changes what the caller does. The text is
// never used as a format string, so a path or title holding "%" is
// harmless. Not for audio threads (audio code does not log).
class Logger : public QObject {
  Q_OBJECT
 public:
  static void log(const QString& message);
  template <typename... Args>
  static void log(const QString& message, Args&&...) {
    log(message);
  }

  static Logger* instance();

 private:
  Logger() = default;
};
