#pragma once

#include <functional>
#include <string>

namespace dj::snd::coremodule {

// PortAudio names an ALSA hardware device "<card>: <device> (hw:N,M)"; its
// card number N changes when cards are plugged in another order, its card
// id does not. The identifier is "hw:CARD=<id>,DEV=<M>"; empty for devices
// that are not hardware (default, dmix, pulse, ...), which are found by name.
// `cardId` gives the id of card N (empty when unknown).
std::string alsaDeviceIdentifier(const std::string& portAudioName,
                                 const std::function<std::string(int card)>& cardId);

// The id ALSA gives card N ("PCH", "USB", ...), empty when there is none.
std::string alsaCardId(int card);

}  // namespace dj::snd::coremodule
