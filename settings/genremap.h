#pragma once

#include <QColor>
#include <QMap>
#include <QString>

struct cfg_browser;

namespace dj {

class settings_manager;

// The genre colour code of the browser page: genre name to colour name
// (anything QColor accepts), in code-unit order of the names.
using GenreMap = QMap<QString, QString>;

// Jazz black, Rap yellow, Rock blue, Techno green.
GenreMap defaultGenres();

// Joins colours into the record's genre map: with clearFirst the map is
// emptied first; without overwrite a genre the map already has keeps its
// colour. Colours are stored by name ("#rrggbb"; an invalid one "#000000").
void mergeGenreColors(cfg_browser& record, const QMap<QString, QColor>& colours, bool overwrite,
                      bool clearFirst);

// A genre name of the older stored form, where each genre was an attribute
// name: "%" written as "-" and a leading "-" as ":". Empty when the name is
// skipped (it holds "--") or decodes to nothing.
QString decodeOldGenreName(const QString& name);

// The genre map as stored in the browser section: the older attribute form
// when it holds a genre (joined onto the defaults), else "genres" when it is
// present (even empty), else the defaults, which are then written back.
GenreMap readGenreMap(settings_manager& store);

// Stores the map under "genres" and drops the older form.
void writeGenreMap(settings_manager& store, const GenreMap& genres);

}  // namespace dj
