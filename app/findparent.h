#pragma once

#include <QString>

class QObject;

namespace dj {

// start itself or its nearest ancestor whose object name is name
// (case-sensitive); null when there is none. Views find the main window
// this way ("resizable_skin").
QObject* find_parent_by_name(QObject* start, const QString& name);

}  // namespace dj
