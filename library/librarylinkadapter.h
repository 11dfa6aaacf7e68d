#pragma once

#include "audio/records/librarylink.h"

namespace dj::dbase {

class YPlaylistDatabase;

// The engine's and the pads' view of the track library: every call goes to
// the library's operation of the same name, which guards its own state, so
// the engine thread and the pads' threads may call at any time.
class LibraryLinkAdapter final : public dj::audio::LibraryLink {
 public:
  // The library must outlive the adapter's last call.
  explicit LibraryLinkAdapter(YPlaylistDatabase* library);

  AUDIOTrackInfo getAudioMediaInfo(const QString& path, bool requestAnalysis, int deck,
                                   int analysisKind) override;
  void addLoopCapture(const QString& source, const QString& target, double startS,
                      double endS) override;
  void cancelAnalysis(int deck, bool restart) override;
  void stopAnalysis() override;
  void trackLengthCounted(const QString& path, double seconds) override;
  QMap<int, AudioCue> getTrackCues(const QString& path) override;
  bool readTrackTags(const QString& path, AudioMediaInfo& info) override;
  AUDIOTrackInfo startAutomix(int playlistId) override;
  AUDIOTrackInfo nextAutomixTrack() override;
  int automixQueueSize() override;
  int playlistTrackCount(int channel) override;

 private:
  YPlaylistDatabase* m_library;
};

}  // namespace dj::dbase
