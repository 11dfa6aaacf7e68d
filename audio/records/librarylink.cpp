/*
 * Supplies one shared do-nothing library link: its overrides return empty records and drop
 * captures, and other calls reach the base defaults.
 */
#include "audio/records/librarylink.h"

namespace dj::audio {

namespace {

class NoLibrary final : public LibraryLink {
 public:
  AUDIOTrackInfo getAudioMediaInfo(const QString&, bool, int, int) override { return {}; }
  void addLoopCapture(const QString&, const QString&, double, double) override {}
};

}  // namespace

LibraryLink* LibraryLink::none() {
  static NoLibrary link;
  return &link;
}

}  // namespace dj::audio
