#include "app/logger.h"

Logger* Logger::instance() {
  // Function-local static: created once even when threads race to it.
  static Logger* logger = new Logger;
  return logger;
}

void Logger::log(const QString& message) {
  instance();
  Q_UNUSED(message);
}
