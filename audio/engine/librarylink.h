#pragma once

#include <QString>

#include "audio/engine/trackinfo.h"

namespace dj::audio {

// What the engine, the decks and the sampler pads ask of the track library.
// The library implements it over its track cache; the engine holds one
// (BassControl::setLibraryLink) and hands it to the decks and their pads.
//
// Threads: called from the engine thread. An implementation guards its own
// state; it must outlive the engine thread.
class LibraryLink {
 public:
  virtual ~LibraryLink() = default;

  // The library's record of a file. With requestAnalysis the file is also
  // queued for analysis for `deck` (-1: none) with `analysisKind` (3: at the
  // front of the queue). Never fails: an unknown or unreadable file gives a
  // record with empty fields.
  virtual AUDIOTrackInfo getAudioMediaInfo(const QString& path, bool requestAnalysis, int deck,
                                           int analysisKind) = 0;

  // A pad captured seconds startS..endS of `source` into the WAV file
  // `target`: the library tags the new file from the source's tags and keeps
  // a record of it among its samples.
  virtual void addLoopCapture(const QString& source, const QString& target, double startS,
                              double endS) = 0;

  // The link that knows nothing: empty records, captures left alone. Lives
  // as long as the program.
  static LibraryLink* none();
};

}  // namespace dj::audio
