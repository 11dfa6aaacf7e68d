#pragma once

// Between the core module and the decoder module: the core opens the decoder
// module (FFmpeg and everything it pulls in) on the first file it cannot
// read itself (it reads plain PCM WAV), so a process that opens no other
// file never loads those libraries. Plain C, like the layer's own tables.

#include <stdint.h>

#include "platform/sound/soundapi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct snd_decoder snd_decoder;

// The open flags a decoded stream keeps: the ones that describe the stream.
#define SND_DECODED_STREAM_FLAGS                                                   \
  (SND_SAMPLE_FLOAT | SND_SAMPLE_8BITS | SND_SAMPLE_SOFTWARE | SND_STREAM_DECODE | \
   SND_STREAM_PRESCAN | SND_UNICODE | SND_STREAM_MAX_STEREO)

typedef struct snd_decoder_info {
  uint32_t rate;
  uint32_t channels;
  uint32_t flags;          // the open flags that describe the stream
  uint32_t original_bits;  // the source's sample resolution, 0 when not known
  int64_t frames;          // exact length
  uint64_t file_size;
} snd_decoder_info;

typedef struct snd_decode_api {
  uint32_t abi_version;  // SND_ABI_VERSION
  uint32_t size;         // sizeof(snd_decode_api)
  // Where FFmpeg's warnings and errors go; a null sink gives them back to
  // FFmpeg's own default.
  void (*setLog)(snd_log_fn log, void* user);
  // Each call returns with *error set: SND_OK, or the layer's code for what
  // failed. open gives null on failure.
  snd_decoder* (*open)(const char* path, uint32_t flags, snd_decoder_info* info, int* error);
  void (*close)(snd_decoder* decoder);
  int (*seek)(snd_decoder* decoder, int64_t frame, int* error);  // 1 on success
  int64_t (*read)(snd_decoder* decoder, float* out, int64_t frames, int* error);
  int64_t (*position)(snd_decoder* decoder);
  uint64_t (*fileOffset)(snd_decoder* decoder);  // (uint64_t)-1 when not known
  // The file's metadata text for `key` (see streamGetTag in soundapi.h),
  // null when there is none; valid until the next call on the decoder.
  const char* (*tag)(snd_decoder* decoder, const char* key);
} snd_decode_api;

typedef const snd_decode_api* (*snd_decode_entry_fn)(uint32_t abi_version);

#define SND_DECODE_ENTRY "orvato_sound_decode_entry"
// The module's file name; the core looks for it beside itself unless the
// host names another place.
#define SND_DECODE_MODULE_FILE "liborvato_sound_decode.so"

#ifdef __cplusplus
}  // extern "C"
#endif
