/*
 * Keeps the list in a function-local static, built on first use.
 */
#include "controllers/configuredcontrollers.h"

namespace dj {

QList<console_id>& configuredControllers() {
  static QList<console_id> controllers;
  return controllers;
}

}  // namespace dj
