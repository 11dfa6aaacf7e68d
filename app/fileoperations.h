#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Moving, copying and deleting files. Each returns true only when the files
// ended up where they were asked to be.
namespace dj::common {

// With useShell the file goes to the desktop's trash (the shell's way of
// deleting); without, it is removed for good.
bool delete_file(const QString& path, bool useShell);
bool delete_files(const QStringList& paths, bool useShell);

bool move_file(const QString& from, const QString& to);
bool move_files(const QStringList& from, const QString& toFolder);

bool copy_file(const QString& from, const QString& to);
bool copy_files(const QStringList& from, const QString& toFolder);

// A regular file as it is now, as one text: its path, device, inode, size,
// and modification and change times to the nanosecond. Any write to the
// file changes it, as the change time cannot be set back. Empty when path
// names no regular file.
QByteArray file_stamp(const QString& path);

// The lower-case hexadecimal MD5 of the file's contents; a null string when
// the file cannot be opened.
QString file_md5(const QString& path);

}  // namespace dj::common
