#pragma once

#include <QMap>
#include <QString>

#include "audio/records/deckrecords.h"
#include "audio/records/trackinfo.h"

namespace dj::audio {

// What the engine, the decks and the sampler pads ask of the track library.
// The library implements it over its track cache; the engine holds one
// (BassControl::setLibraryLink) and hands it to the decks and their pads.
//
// Threads: called from the engine thread and the pads' threads. An
// implementation guards its own state, never waits for an analysis or a
// tag read to end, and must outlive the engine thread.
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

  // A deck is being loaded: the analysis running for `deck` is abandoned
  // with the rest of that deck's jobs; with restart the other jobs go on in
  // a fresh run. Returns at once. The default knows no analysis.
  virtual void cancelAnalysis(int deck, bool restart) {
    (void)deck;
    (void)restart;
  }
  // Ends every analysis and forgets the waiting jobs. Returns at once.
  virtual void stopAnalysis() {}
  // A deck loaded `path` and counted `seconds` of it, where the record it
  // was given said another length. Returns at once. The default keeps none.
  virtual void trackLengthCounted(const QString& path, double seconds) {
    (void)path;
    (void)seconds;
  }
  // The stored cues of a file by number: seconds and names (the frame is
  // not kept). Empty for an unknown file.
  virtual QMap<int, AudioCue> getTrackCues(const QString& path) {
    (void)path;
    return {};
  }
  // Reads a file's tags without its cover; false when the file has none
  // that could be read (info keeps what was found).
  virtual bool readTrackTags(const QString& path, AudioMediaInfo& info) {
    (void)path;
    (void)info;
    return false;
  }

  // Automix: starts on the library's playlist `playlistId` and answers the
  // record of its first track; the next track's record; how many tracks
  // the automix queue holds; how many tracks the browser's list `channel`
  // holds. The defaults know no playlist: empty records and 0.
  virtual AUDIOTrackInfo startAutomix(int playlistId) {
    (void)playlistId;
    return {};
  }
  virtual AUDIOTrackInfo nextAutomixTrack() { return {}; }
  virtual int automixQueueSize() { return 0; }
  virtual int playlistTrackCount(int channel) {
    (void)channel;
    return 0;
  }

  // The link that knows nothing: empty records, captures left alone. Lives
  // as long as the program.
  static LibraryLink* none();
};

}  // namespace dj::audio
