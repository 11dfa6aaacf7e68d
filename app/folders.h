#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

// Where the program keeps its files. Every path uses "/" separators and has
// no trailing separator; each call recomputes it and creates what it names
// when missing (a failed creation is ignored).
namespace dj {

QString data_folder();              // "Orvato 40" under documents (or home)
QString recorded_samples_folder();  // data folder + "/Records/Samples"
QString application_path();         // read-only factory files (share/orvato)

namespace common {

QString documents_folder();  // empty when the user has none
QString music_folder();      // empty when the user has none
QString application_path();
// The two sample folders are made with copies of the factory sounds
// (application_path() + "/Samples").
QString samples_folder();
QString records_folder();
QString sequencer_samples_folder();
QString plugin_effects_folder();  // data folder + "/LV2 Plugins"
QString plugins_folder();
// "orvato" in the user's cache folder (~/.cache): what the program may lose
// at any time. Empty when the user has no cache folder.
QString cache_folder();

// The audio file extensions the program plays, lower case, in their fixed
// order (the position is the file kind the tag reader receives).
const QStringList& supported_audio_extensions();

// The audio files directly inside folder (subfolders are not entered).
QList<QFileInfo> list_audio_files(const QString& folder);

}  // namespace common
}  // namespace dj
