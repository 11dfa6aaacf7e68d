#pragma once

#include <QString>

namespace dj {

// Shows a file in the desktop's file manager, selected in its folder: asks
// the session bus's org.freedesktop.FileManager1 service to show the
// file's URI; when no such service answers (none installed, no session
// bus, an error or no answer within five seconds) the folder is opened
// with the desktop's handler for folders instead. Returns at once: the
// answer is awaited by the event loop of the calling thread (the GUI
// thread), never in this call. No command line is built.
void showInFileManager(const QString& path);

}  // namespace dj
