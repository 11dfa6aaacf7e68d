/*
 * Runs the PortMidi and hidapi controller backends against the machine's real ALSA sequencer and
 * hidraw devices. Expectations follow what the system offers: without a sequencer or hidraw
 * devices the lists must be empty, and the loopback test is skipped when there is no sequencer.
 * That test opens an ALSA client of its own, finds its port in PortMidi's list and passes one note
 * each way. Failed opens and unknown handles are expected to give -1.
 */
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <chrono>
#include <thread>

#include "platform/controllers/hidapibackend.h"
#include "platform/controllers/portmidibackend.h"

namespace {

// Whatever the calls print to standard error.
template <typename F>
QByteArray stderrOf(F body) {
  // Redirects descriptor 2 itself, so text written by C libraries is caught too, not just this
  // program's own.
  QTemporaryFile capture;
  EXPECT_TRUE(capture.open());
  // Flushing before the switch and again before switching back keeps buffered text on the right
  // side of the capture.
  fflush(stderr);
  const int saved = dup(2);
  dup2(capture.handle(), 2);
  body();
  fflush(stderr);
  dup2(saved, 2);
  ::close(saved);
  // Descriptor 2 shared this file's offset, which now stands after the captured text, so it is
  // rewound before reading.
  capture.seek(0);
  return capture.readAll();
}

bool haveSequencer() { return QFile::exists("/dev/snd/seq"); }

TEST(PortMidiBackend, InitialisesAndTerminatesTwiceQuietly) {
  QStringList log;
  const QByteArray printed = stderrOf([&] {
    dj::platform::PortMidiBackend midi([&](const QString& line) { log << line; });
    // The second round shows that the backend can start again after being terminated.
    for (int round = 0; round < 2; ++round) {
      midi.initialize();
      midi.initialize();  // nothing while initialised
      if (!haveSequencer()) {
        EXPECT_TRUE(midi.ports().isEmpty());
        EXPECT_TRUE(midi.currentPorts().isEmpty());
      }
      if (!haveSequencer()) {
        EXPECT_EQ(midi.openInput(0, 16), -1);
      }
      midi.terminate();
      midi.terminate();
    }
  });
  EXPECT_EQ(printed, QByteArray());
}

TEST(HidapiBackend, ListsWhatTheSystemHas) {
  dj::platform::HidapiBackend hid;
  // Also true when the directory does not exist.
  const bool none = QDir("/sys/class/hidraw").isEmpty();
  if (none) {
    EXPECT_TRUE(hid.enumerate().isEmpty());
    EXPECT_TRUE(hid.deviceNodes().isEmpty());
  }
  EXPECT_EQ(hid.open("/dev/no-such-hidraw"), -1);
  unsigned char buffer[8];
  // No device was opened, so 42 is a handle the backend does not know.
  EXPECT_EQ(hid.read(42, buffer, 8), -1);
  EXPECT_EQ(hid.write(42, "x"), -1);
}

// An ALSA port of this process, found through PortMidi: a note sent to it
// arrives, and one it sends comes back through PortMidi's input.
TEST(PortMidiBackend, AlsaLoopback) {
  if (!haveSequencer()) GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq)";
  snd_seq_t* seq = nullptr;
  ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
  snd_seq_set_client_name(seq, "orvato loopback test");
  // The read and write capabilities make the one port appear to PortMidi as both an input and an
  // output; the subscription flags let it connect.
  const int port =
      snd_seq_create_simple_port(seq, "loopback",
                                 SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                     SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  ASSERT_GE(port, 0);
  const int client = snd_seq_client_id(seq);

  dj::platform::PortMidiBackend midi;
  ASSERT_TRUE(midi.initialize());
  int in = -1;
  int out = -1;
  const auto ports = midi.ports();
  for (int i = 0; i < ports.size(); ++i) {
    // Matched by client and port number, since a name need not be unique.
    if (ports[i].client != client || ports[i].port != port) continue;
    EXPECT_TRUE(ports[i].ownProcess);
    EXPECT_EQ(ports[i].name, "loopback");
    (ports[i].input ? in : out) = i;
  }
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  EXPECT_LT(out, in);  // the output entry first

  const int output = midi.openOutput(out);
  const int input = midi.openInput(in, 64);
  ASSERT_GE(output, 0);
  ASSERT_GE(input, 0);

  // PortMidi -> our port.
  ASSERT_TRUE(midi.writeShort(output, 0x7F4090));
  snd_seq_event_t* received = nullptr;
  // The sequencer was opened in blocking mode, so this waits for the event. The message 0x7F4090
  // holds its bytes lowest first: note-on 0x90, note 0x40, velocity 0x7F.
  ASSERT_GE(snd_seq_event_input(seq, &received), 0);
  EXPECT_EQ(received->type, SND_SEQ_EVENT_NOTEON);
  EXPECT_EQ(received->data.note.note, 0x40);
  EXPECT_EQ(received->data.note.velocity, 0x7F);

  // Our port -> PortMidi.
  snd_seq_event_t note;
  snd_seq_ev_clear(&note);
  snd_seq_ev_set_source(&note, port);
  // Addressed to the port's subscribers, which PortMidi's opened input is, and sent at once
  // instead of through a queue.
  snd_seq_ev_set_subs(&note);
  snd_seq_ev_set_direct(&note);
  snd_seq_ev_set_noteon(&note, 0, 0x41, 0x20);
  ASSERT_GE(snd_seq_event_output_direct(seq, &note), 0);
  dj::platform::MidiEvent event;
  int n = 0;
  // Reading returns 0 while nothing has arrived, so it is tried up to 2000 times, 1 ms apart. A
  // negative result ends the loop and fails the check below.
  for (int tries = 0; tries < 2000 && n == 0; ++tries) {
    n = midi.read(input, &event, 1);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(n, 1);
  // Only the three MIDI bytes are compared: velocity 0x20, note 0x41, status 0x90.
  EXPECT_EQ(event.message & 0xFFFFFF, 0x204190);
  midi.terminate();
  snd_seq_close(seq);
}

}  // namespace
