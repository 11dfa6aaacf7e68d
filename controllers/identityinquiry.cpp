/*
 * Asks the device on a pair of MIDI ports to identify itself and returns the reply as uppercase
 * hexadecimal text, two digits per byte, from which identityChannel picks one byte. The inquiry
 * opens both ports, sends once, reads in up to five time windows and closes what it opened on
 * every path. It blocks its thread meanwhile, taking time and pauses from the InquiryClock. A
 * separate function sends one fixed message to an output.
 */
#include "controllers/identityinquiry.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/controllers/midibackend.h"

namespace dj::midi {

namespace {

constexpr int kWindows = 5;
constexpr int kInputBufferEvents = 512;
const QByteArray kRequest = QByteArray::fromHex("F07E7F0601F7");

}  // namespace

InquiryClock InquiryClock::standard() {
  static const auto start = std::chrono::steady_clock::now();
  return {[] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          },
          [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }};
}

QString identityInquiry(platform::MidiBackend& backend, int in, int out,
                        const InquiryClock& clock) {
  if (in < 0 || out < 0) return {};
  const int output = backend.openOutput(out);
  const int input = output < 0 ? -1 : backend.openInput(in, kInputBufferEvents);
  const auto closeBoth = [&] {
    if (input >= 0) backend.close(input);
    if (output >= 0) backend.close(output);
  };
  if (output < 0 || input < 0) {
    closeBoth();
    return {};
  }
  platform::MidiEvent event;
  // Discards waiting events, so that older input is not taken for the reply.
  while (backend.read(input, &event, 1) > 0) {
  }
  backend.writeSysEx(output, kRequest);

  QString text;
  for (int window = 0; window < kWindows; ++window) {
    text.clear();
    // A window lasts more than one and up to two seconds: begun at 3.7, it ends at 5.0.
    const double end = std::floor(clock.seconds()) + 2.0;
    bool ended = false;
    // Each window reads at least once, however late its thread got to run,
    // and a reply already begun is read on to its end while its bytes are
    // there: a thread held up between two reads must not cut it in half.
    for (bool first = true; !ended; first = false) {
      const bool open = first || clock.seconds() < end;
      const bool inReply = !text.isEmpty() && text.size() < 2 * kMaxReplyBytes;
      if (!open && !inReply) break;
      const int n = backend.read(input, &event, 1);
      if (n < 0) {  // the port vanished
        closeBoth();
        return {};
      }
      if (n == 0) {
        if (!open) break;
        clock.pause();
        continue;
      }
      // Low byte first: 0x067F7EF0 gives F0, 7E, 7F, 06. Bytes before the first F0 are skipped,
      // and F7 ends this window's reading.
      for (int k = 0; k < 4 && !ended; ++k) {
        const unsigned byte = (quint32(event.message) >> (8 * k)) & 0xFF;
        if ((!text.isEmpty() || byte == 0xF0) && text.size() < 2 * kMaxReplyBytes)
          text += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
        ended = byte == 0xF7;
      }
    }
    // Characters 6 to 9 are bytes 3 and 4. Without a match the next window starts afresh, and
    // after the last one its text is returned as it is.
    if (text.size() >= 16 && text.mid(6, 4) == QLatin1String("0602")) break;
  }
  closeBoth();
  return text.toUpper();
}

QString makerIdText() {
  QString text;
  for (unsigned char b : kMakerId) text += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
  return text.toUpper();
}

// Reads byte 2: "F07E03" gives 3, while 7F there lies above 0F and gives -1.
int identityChannel(const QString& sysex) {
  if (sysex.size() < 6) return -1;
  bool ok = false;
  const int id = sysex.mid(4, 2).toInt(&ok, 16);
  return ok && id >= 0 && id <= 0x0F ? id : -1;
}

// Opens the port for this one message; a port that does not open is passed over without a report.
void sendModelInitSysEx(platform::MidiBackend& backend, int out) {
  if (out < 0) return;
  const int output = backend.openOutput(out);
  if (output < 0) return;
  QByteArray message;
  message.append(char(0xF0));
  for (unsigned char b : kMakerId) message.append(char(b));
  message.append(QByteArray::fromHex("0E020C"));
  message.append(QByteArray(7, '\0'));
  message.append(char(0xF7));
  backend.writeSysEx(output, message);
  backend.close(output);
}

}  // namespace dj::midi
