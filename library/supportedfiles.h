#pragma once

#include <QString>
#include <QStringList>

namespace dj::dbase {

// The audio file extensions of the library, lower case, in their fixed order
// (the position is the file kind the tag reader receives).
QStringList supportedExtensions();
bool isSupportedExtension(const QString& suffix);  // exact, case-sensitive
bool isSupportedAudioFile(const QString& path);    // by the lower-cased suffix
QStringList playlistExtensions();
// A name that stays one entry of the folder it is joined to: not empty,
// not "." or "..", no "/" and no NUL.
bool isPlainFileName(const QString& name);

}  // namespace dj::dbase
