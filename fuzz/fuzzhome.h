#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace dj::fuzz {

// Once per process: a private home and XDG folders in a fresh temporary
// folder (the program's data folder lands there), an offscreen
// QApplication, message boxes answered without showing. Returns the home.
QString startApplication();

// Writes the input to `name` in the home folder (replacing what was there)
// and returns its path; empty when it could not be written.
QString writeInput(const QString& name, const uint8_t* data, size_t size);

}  // namespace dj::fuzz
