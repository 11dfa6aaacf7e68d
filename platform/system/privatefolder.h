#pragma once

#include <QString>

namespace dj::platform {

// Makes path a folder that only this user can enter: created with mode 0700
// when missing; an existing one must be a real folder (not a symbolic link)
// owned by this user, and loses any access for group and others. False when
// the folder cannot be made private.
bool ensure_private_folder(const QString& path);

// Whether path is a regular file (not a symbolic link) owned by this user.
bool is_own_regular_file(const QString& path);

}  // namespace dj::platform
