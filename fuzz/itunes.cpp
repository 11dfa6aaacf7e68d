// iTunes library files from anywhere: the bytes read as the import reads a
// library file, on this thread. Every reported track must carry a supported
// file type, and the reading must end.

#include <QBuffer>
#include <QXmlStreamReader>
#include <cstdio>
#include <cstdlib>

#include "browser/models/itunesimporter.h"
#include "fuzz/fuzzhome.h"
#include "library/supportedfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dj::fuzz::startApplication();
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QXmlStreamReader reader(&buffer);
  dj::dbase::ITunesParseHandlers handlers;
  handlers.track = [](int, const dj::dbase::TrackPtr& track) {
    if (!dj::dbase::isSupportedExtension(track->text(dj::dbase::ColumnFileType))) {
      std::fprintf(stderr, "a track without a supported file type was reported\n");
      std::abort();
    }
  };
  handlers.playlist = [](const QString&, const dj::dbase::TrackIdListPtr& list) {
    if (!list) std::abort();
  };
  dj::dbase::parseITunesLibrary(reader, handlers);
  return 0;
}
