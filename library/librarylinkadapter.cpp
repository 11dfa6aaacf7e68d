/*
 * Passes the engine's calls on to the one library object and hands its answers back unchanged,
 * keeping no state but the pointer to it. Two calls land under another name or shape: a counted
 * length becomes a length correction, and a track count is taken from the size of a working
 * playlist. Reading tags bypasses the library altogether and works on the file at the given path.
 */
#include "library/librarylinkadapter.h"

#include "library/tracktagio.h"
#include "library/yplaylistdatabase.h"

namespace dj::dbase {

// Only borrowed: nothing here deletes the library or tests the pointer, so it must not be null.
LibraryLinkAdapter::LibraryLinkAdapter(YPlaylistDatabase* library) : m_library(library) {}

AUDIOTrackInfo LibraryLinkAdapter::getAudioMediaInfo(const QString& path, bool requestAnalysis,
                                                     int deck, int analysisKind) {
  return m_library->getAudioMediaInfo(path, requestAnalysis, deck, analysisKind);
}

void LibraryLinkAdapter::addLoopCapture(const QString& source, const QString& target,
                                        double startS, double endS) {
  m_library->addLoopCapture(source, target, startS, endS);
}

void LibraryLinkAdapter::cancelAnalysis(int deck, bool restart) {
  m_library->cancelAnalysis(deck, restart);
}

void LibraryLinkAdapter::stopAnalysis() { m_library->stopAnalysis(); }

void LibraryLinkAdapter::trackLengthCounted(const QString& path, double seconds) {
  m_library->correctTrackLength(path, seconds);
}

QMap<int, AudioCue> LibraryLinkAdapter::getTrackCues(const QString& path) {
  return m_library->getTrackCues(path);
}

bool LibraryLinkAdapter::readTrackTags(const QString& path, AudioMediaInfo& info) {
  // A reader of its own: any number of threads may read at once.
  return TrackTagIO().readTrackTags(path, info, false);
}

AUDIOTrackInfo LibraryLinkAdapter::startAutomix(int playlistId) {
  return m_library->startAutomix(playlistId);
}

AUDIOTrackInfo LibraryLinkAdapter::nextAutomixTrack() { return m_library->nextAutomixTrack(); }

int LibraryLinkAdapter::automixQueueSize() { return m_library->automixQueueSize(); }

int LibraryLinkAdapter::playlistTrackCount(int channel) {
  return int(m_library->workingPlaylist(channel).size());
}

}  // namespace dj::dbase
