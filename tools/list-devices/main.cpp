// list-devices: the sound devices the back ends see, one tab-separated line
// each: kind (output, input or jack), name, identifier, input channels,
// output channels, default rate, latency in ms.
//
//   list-devices

#include <cstdio>

#include "platform/sound/soundapi.h"
#include "platform/sound/soundlinked.h"
#include "platform/system/fatalsignals.h"

namespace {

void logToStderr(void*, int level, const char* message) {
  if (level >= SND_LOG_WARNING) std::fprintf(stderr, "  log: %s\n", message);
}

void print(const char* kind, const snd_device_info& info, const snd_device_caps& caps) {
  std::printf("%s\t%s\t%s\t%u\t%u\t%u\t%.1f\n", kind, info.name, info.id ? info.id : "",
              caps.inputs, caps.outputs, caps.freq, caps.latency_ms);
}

}  // namespace

int main() {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  if (!dj::snd::bindLinkedModules(logToStderr, nullptr)) {
    std::fprintf(stderr, "sound modules failed to initialise\n");
    return 1;
  }
  const snd_core_api& core = dj::snd::core();
  const snd_lowlatency_api& jack = dj::snd::lowlatency();
  snd_device_info info{};
  snd_device_caps caps{};
  // Output 0 is the null device, which no back end provides.
  for (uint32_t device = 1; core.getDeviceInfo(device, &info); ++device)
    if (core.getDeviceCaps(device, &caps)) print("output", info, caps);
  for (uint32_t device = 0; core.recordGetDeviceInfo(device, &info); ++device)
    if (core.recordGetDeviceCaps(device, &caps)) print("input", info, caps);
  for (uint32_t device = 0; jack.getDeviceInfo(device, &info); ++device)
    if (jack.getDeviceCaps(device, &caps)) print("jack", info, caps);
  dj::snd::unbindModules();
  return 0;
}
