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

// Writes the input to `name` in the home folder (replacing what was there,
// making the folders on its way) and returns its path. An input that cannot
// be written ends the process: the target would otherwise read nothing.
QString writeInput(const QString& name, const uint8_t* data, size_t size);

// Ends the process with `what` on the error output unless ok: a fault the
// target found.
void check(bool ok, const char* what);

}  // namespace dj::fuzz
