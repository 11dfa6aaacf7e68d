#pragma once

#include <QString>
#include <functional>

namespace dj::platform {
class MidiBackend;
}

namespace dj::midi {

// The time an identity inquiry waits by: seconds since the program started,
// and a pause of about a millisecond while no reply is waiting. Tests
// inject both.
struct InquiryClock {
  std::function<double()> seconds;
  std::function<void()> pause;

  static InquiryClock standard();
};

// The maker's three-byte manufacturer id (0x7D: MIDI's non-commercial id,
// which no product on sale answers with).
inline constexpr unsigned char kMakerId[3] = {0x7D, 0x00, 0x00};
// kMakerId as the upper-case hex text it makes in an identity reply.
QString makerIdText();
// The most reply bytes kept; longer replies are cut.
inline constexpr int kMaxReplyBytes = 1024;

// Sends the universal identity request to output port out and collects the
// reply from input port in: up to five windows of one to two seconds; the
// reply's bytes from F0 to F7 as upper-case hexadecimal, possibly partial,
// empty when nothing came, a port is missing or vanished.
QString identityInquiry(platform::MidiBackend& backend, int in, int out,
                        const InquiryClock& clock = InquiryClock::standard());

// The MIDI channel an identity reply (its hex text) names by its device id:
// 0..15, or -1 when it names none ("all channels" 7F and other ids above
// the sixteen channels).
int identityChannel(const QString& sysex);

// The one model's initialisation message, sent before it is asked.
void sendModelInitSysEx(platform::MidiBackend& backend, int out);

}  // namespace dj::midi
