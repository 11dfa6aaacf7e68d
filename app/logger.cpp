#include "app/logger.h"

#include <QLoggingCategory>

namespace {

// Low-volume notes of the library, the browser and the engine's loaders
// (a table checked at start, a file passed over, a plug-in not loaded):
// into the program's log with the rest.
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
