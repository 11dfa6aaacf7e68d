// The cover lookup's answer, as the service sends it over the network: the
// address of the album's largest picture is read from its XML.

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzzhome.h"
#include "library/coverimagefetcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dj::fuzz::startApplication();
  const QString address = dj::CoverImageFetcher::imageAddress(
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
  // No entity may make the answer larger than the text it came in.
  if (address != address.trimmed() || address.size() > qsizetype(size)) {
    std::fprintf(stderr, "an address that was not trimmed or grew past the answer\n");
    std::abort();
  }
  return 0;
}
