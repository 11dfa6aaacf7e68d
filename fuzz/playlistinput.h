#pragma once

// The input of a playlist target as a file: its first byte picks the
// format, the rest is the file.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz/fuzzhome.h"

namespace dj::fuzz {

// Writes the input as "list.<suffix>" in the home folder; the path, empty
// when there is no input or it could not be written. `suffix` gets "m3u",
// "pls" or "xspf".
inline QString writePlaylistInput(const uint8_t* data, size_t size, QString& suffix) {
  if (size < 1) return QString();
  static const char* const kSuffixes[] = {"m3u", "pls", "xspf"};
  suffix = QString::fromLatin1(kSuffixes[data[0] % std::size(kSuffixes)]);
  return writeInput("list." + suffix, data + 1, size - 1);
}

}  // namespace dj::fuzz
