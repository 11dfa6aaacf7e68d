/*
 * Turns a PortAudio device name into an identifier built on the card's id, and looks that id up
 * through ALSA's control interface. The lookup reaches the parser as a callback, and both
 * functions report failure as an empty string.
 */
#include "platform/sound/core/alsadeviceid.h"

#include <alsa/asoundlib.h>

#include <cstdio>

namespace dj::snd::coremodule {

std::string alsaDeviceIdentifier(const std::string& portAudioName,
                                 const std::function<std::string(int card)>& cardId) {
  // The last "(hw:N,M)" of the name, closing it.
  const auto open = portAudioName.rfind("(hw:");
  if (open == std::string::npos || portAudioName.back() != ')') return {};
  int card = -1;
  int device = -1;
  int used = 0;
  const std::string tail = portAudioName.substr(open);
  // %n is not counted in the result and leaves used at 0 unless the closing bracket matched, so
  // the size check rejects trailing text. "(hw:1,0)" gives card 1, device 0 and 8 characters.
  if (std::sscanf(tail.c_str(), "(hw:%d,%d)%n", &card, &device, &used) != 2 ||
      size_t(used) != tail.size() || card < 0 || device < 0)
    return {};
  const std::string id = cardId(card);
  if (id.empty()) return {};
  return "hw:CARD=" + id + ",DEV=" + std::to_string(device);
}

std::string alsaCardId(int card) {
  snd_ctl_t* ctl = nullptr;
  const std::string name = "hw:" + std::to_string(card);
  if (snd_ctl_open(&ctl, name.c_str(), 0) < 0) return {};
  snd_ctl_card_info_t* info = nullptr;
  std::string id;
  if (snd_ctl_card_info_malloc(&info) == 0) {
    if (snd_ctl_card_info(ctl, info) == 0) id = snd_ctl_card_info_get_id(info);
    snd_ctl_card_info_free(info);
  }
  snd_ctl_close(ctl);
  return id;
}

}  // namespace dj::snd::coremodule
