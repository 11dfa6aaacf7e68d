#pragma once

#include <QString>
#include <memory>

#include "library/track.h"

namespace dj::dbase {

// The fields a search looks at, as the library panel's search options
// build the mask (bit 0 for the first option).
enum SearchField {
  SearchTitle = 1 << 0,
  SearchArtist = 1 << 1,
  SearchFileName = 1 << 2,  // the last component of the absolute path
  SearchAlbum = 1 << 3,
  SearchGenre = 1 << 4,
  SearchYear = 1 << 5,      // the year starts with the text
  SearchBpm = 1 << 6,       // the whole BPM equals the text's whole number
  SearchComment = 1 << 7,
  SearchAlbumArtist = 1 << 8,
  SearchTrackNumber = 1 << 9,  // equal as decimal integers
  SearchKey = 1 << 10,         // the key's standard name ("a  min") contains the text
};

// The tracks, in list order, of which at least one field of the mask
// matches text; texts match ignoring case and literally (no pattern
// characters). An empty text matches nothing. A pooled text is tested once
// per distinct value, however many tracks share it.
TrackList searchTracks(const TrackList& tracks, const QString& text, int fields);

// What the searches of one list read at every keystroke, read from its
// records once: each track's pooled texts (as pool indices) and, once a
// search looked at file names, its file name, case-folded, in flat arrays.
// Made by a search, then only read: any number of searches may share it.
// It stays good while no record's text changes (Track::textsRevision); the
// next search after a change makes a new one.
class TrackSearchIndex;

// As above, reading the index of this list when it is still good, else
// making a new one and setting it. The index must have been made for this
// list (the same tracks in the same order).
TrackList searchTracks(const TrackList& tracks, const QString& text, int fields,
                       std::shared_ptr<const TrackSearchIndex>& index);

// The index of a list made ahead of its first search, file names included,
// so that even the first keystroke only reads it.
std::shared_ptr<const TrackSearchIndex> makeSearchIndex(const TrackList& tracks);

}  // namespace dj::dbase
