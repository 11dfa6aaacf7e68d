#include "app/updatechecker.h"

namespace dj::common {

updateChecker::updateChecker(QWidget* parent) : QWidget(parent) {}

updateChecker::~updateChecker() = default;

// No update server is configured: there is never a newer version.
void updateChecker::get_new_version() {}

}  // namespace dj::common
