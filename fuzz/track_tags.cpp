// A file's tags and stream information as the library reads them: the
// bytes as a file of each kind the tag reader handles (the first byte picks
// the suffix), read once for the tags and stream, once for the picture.

#include <QString>
#include <iterator>

#include "audio/deck/bassstream.h"
#include "audio/records/trackinfo.h"
#include "fuzz/fuzzhome.h"
#include "library/tracktagio.h"
#include "platform/sound/soundlinked.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool bound = [] {
    dj::fuzz::startApplication();
    dj::audio::installDeckServices();
    return dj::snd::bindLinkedModules();
  }();
  if (!bound || size < 1) return 0;
  static const char* const kSuffixes[] = {"mp3", "wav", "aiff", "aif", "ogg",
                                          "aac", "m4a", "wma", "flac"};
  const QString suffix = QString::fromLatin1(kSuffixes[data[0] % std::size(kSuffixes)]);
  const QString path = dj::fuzz::writeInput("track." + suffix, data + 1, size - 1);
  if (path.isEmpty()) return 0;
  dj::dbase::TrackTagIO io;
  {
    dj::AudioMediaInfo info;
    io.readTrackTags(path, info, false);
  }
  {
    dj::AudioMediaInfo info;
    io.readTrackTags(path, info, true);
  }
  return 0;
}
