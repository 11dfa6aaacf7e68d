#pragma once

#include <QVector>
#include <Qt>

#include "browser/models/trackmatch.h"
#include "library/track.h"

namespace dj::dbase {

// The order of a sort of tracks by one column (1 .. 27): for each new
// position the old row. Rows whose value is empty for the column keep
// their relative order after the others; equal values are ordered by the
// record's address (the lower first when ascending, last when
// descending), so a sort gives the same order however its input was
// ordered. Each record's key is read once; a pooled text once per value.
//
// Empty values: an empty text; a Bpm or Length of 0 or no number; a Match,
// Bitrate, Tracknumber, File Size, Rating, Year or Play count of 0 or no
// integer; a Key outside 0..23; a Coverimage without a cached cover. Date
// columns set nothing aside. Match scores against reference when there is
// one, else reads the record's own Match text.
//
// Runs on any thread: it reads records through their locks only.
QVector<int> sortedOrder(const TrackList& tracks, int column, Qt::SortOrder order,
                         const MatchReference* reference);

}  // namespace dj::dbase
