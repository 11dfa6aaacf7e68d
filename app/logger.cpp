#include "app/logger.h"

#include <QLoggingCategory>

namespace {

// Low-volume notes of the library, the browser and the engine's loaders
// (a file passed over, a plug-in not loaded): into the program's log with
// the rest. Its debug notes are off unless the logging rules turn them on.
Q_LOGGING_CATEGORY(lcNotes, "orvato.notes", QtInfoMsg)

}  // namespace

Logger* Logger::instance() {
  // Function-local static: created once even when threads race to it.
  static Logger* logger = new Logger;
  return logger;
}

void Logger::log(const QString& message) {
  instance();
  qCInfo(lcNotes).noquote() << message;
}

void Logger::debug(const QString& message) {
  instance();
  qCDebug(lcNotes).noquote() << message;
}
