#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "audio/deck/decodedsound.h"

namespace dj::audio {

// The sounds a start decodes for the pads and the sequencer (short files,
// the same ones start after start), kept decoded on disk between runs: a
// start reads them back instead of opening the decoder, whose libraries
// would otherwise be loaded, and stay resident, before the DJ loads a
// track.
//
// An entry holds the decoded floats of one file, as a float WAV, and the
// file as it was when it was decoded: its path, device, inode, size, and
// modification and change times. Any change to the file (a change time no
// program can set back) makes the entry unused, and the next decode
// replaces it. The entries live in "orvato/sounds" under the user's cache
// folder; the least recently used go once there are more than kMaxEntries
// or kMaxBytes of them.
//
// Threads: any control thread; never the mixing thread (it reads and
// writes files).
class DecodedSoundCache {
 public:
  // A file's stamp is common::file_stamp's.
  //
  // The sound kept for `path` when the file still has `stamp`, or nothing
  // (no entry, another stamp, or an entry that does not read whole).
  static std::optional<DecodedSound> read(const QString& path, const QByteArray& stamp);

  // Keeps `sound`, decoded from `path` while it had `stamp`: only when the
  // file still has it, so a file changed while it was decoded is not kept
  // under its new stamp. WAV files are not kept: they are read without
  // the decoder anyway. A write that fails leaves no entry.
  static void write(const QString& path, const QByteArray& stamp, const DecodedSound& sound);

  // The file a waveform scan of `path` reads: its entry while that holds
  // the file as it is now (a float WAV of the same sound, read without the
  // decoder), else `path` itself.
  static QString scanPath(const QString& path);

  // Where `path`'s entry is (for tests and tools).
  static QString entryFor(const QString& path);

  static constexpr int kMaxEntries = 64;
  static constexpr qint64 kMaxBytes = qint64(128) << 20;
};

}  // namespace dj::audio
