// The decoder module: files decoded by FFmpeg. Only the core module loads
// it, on the first file it opens.

#include "platform/sound/decode/decodeapi.h"
#include "platform/sound/decode/decodelog.h"
#include "platform/sound/decode/filedecoder.h"
#include "platform/sound/moduleexport.h"

extern "C" {
#include <libavutil/mem.h>
}

struct snd_decoder {
  std::unique_ptr<dj::snd::decodemodule::FileDecoder> file;
};

namespace dj::snd::decodemodule {
namespace {

void setLog(snd_log_fn log, void* user) { routeFfmpegLog(log, user); }

snd_decoder* open(const char* path, uint32_t flags, snd_decoder_info* info, int* error) {
  DecoderCall call;
  setLastError(SND_OK);
  std::unique_ptr<FileDecoder> file = FileDecoder::open(path ? path : "", flags);
  *error = lastError();
  if (!file) {
    call.failed();
    return nullptr;
  }
  info->rate = file->rate();
  info->channels = file->channels();
  info->flags = file->flags();
  info->original_bits = file->originalResolution();
  info->frames = file->lengthFrames();
  info->file_size = file->fileSize();
  return new snd_decoder{std::move(file)};
}

void close(snd_decoder* decoder) {
  DecoderCall call;
  delete decoder;
}

int seek(snd_decoder* decoder, int64_t frame, int* error) {
  DecoderCall call;
  setLastError(SND_OK);
  const bool ok = decoder->file->seekFrames(frame);
  *error = lastError();
  if (!ok) call.failed();
  return ok ? 1 : 0;
}

int64_t read(snd_decoder* decoder, float* out, int64_t frames, int* error) {
  DecoderCall call;
  setLastError(SND_OK);
  const int64_t done = decoder->file->readFrames(out, frames);
  *error = lastError();
  if (*error != SND_OK && *error != SND_ERROR_ENDED) call.failed();
  return done;
}

int64_t position(snd_decoder* decoder) { return decoder->file->positionFrames(); }

uint64_t fileOffset(snd_decoder* decoder) { return decoder->file->fileOffset(); }

const char* tag(snd_decoder* decoder, const char* key) { return decoder->file->tag(key); }

const snd_decode_api kTable = {
    SND_ABI_VERSION,
    sizeof(snd_decode_api),
    setLog,
    open,
    close,
    seek,
    read,
    position,
    fileOffset,
    tag,
};

}  // namespace
}  // namespace dj::snd::decodemodule

SND_MODULE_EXPORT const snd_decode_api* orvato_sound_decode_entry(uint32_t abi_version) {
  if (abi_version != SND_ABI_VERSION) return nullptr;
  // A file's header can ask the demuxers for any size: a 350-byte AIFF
  // asked for a gigabyte. No audio file needs a single block beyond this;
  // a larger request fails, and the file opens as a bad one.
  av_max_alloc(size_t(256) << 20);
  return &dj::snd::decodemodule::kTable;
}
