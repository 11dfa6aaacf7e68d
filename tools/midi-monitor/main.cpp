// midi-monitor: the controllers the program sees, and what they send.
//
//   midi-monitor                    one line per present device
//   midi-monitor -d NAME            each message of device NAME, decoded:
//                                   "12.345  b0 07 7f  CC ch1 #07 = 127"
//   midi-monitor -d NAME --send "90 40 7f"   writes one message to it
//   midi-monitor -d NAME --replay FILE       reads this tool's own output
//                                   from FILE through a fake port NAME
//   midi-monitor -d NAME --mapping FILE      runs the program's input on the
//                                   device (or the replay) with the mapping
//                                   FILE and prints each action it makes:
//                                   "play_pause 1 auto pressed"
//   midi-monitor --mapping FILE --state "P CHANNEL VALUE"
//                                   the messages the mapping's lights send
//                                   for the engine's state value P on
//                                   CHANNEL (VALUE a number, true or false)
//
// Exit status 1 for an unknown device, 2 for a bad command line.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <csignal>

#include "app/appsettings.h"
#include "controllers/configuredcontrollers.h"
#include "controllers/controllermapping.h"
#include "controllers/midicontroller.h"
#include "controllers/midioutputdevice.h"
#include "platform/controllers/fakehidbackend.h"
#include "platform/controllers/fakemidibackend.h"
#include "platform/controllers/hidbackend.h"
#include "platform/controllers/midibackend.h"
#include "platform/system/fatalsignals.h"

namespace {

std::atomic<bool> g_stop{false};

QString hexBytes(quint32 message, int count) {
  QStringList bytes;
  for (int k = 0; k < count; ++k)
    bytes << QStringLiteral("%1").arg((message >> (8 * k)) & 0xFF, 2, 16, QLatin1Char('0'));
  return bytes.join(QLatin1Char(' '));
}

// "CC ch1 #07 = 127" and the like; message in PortMidi byte order.
QString decode(quint32 message) {
  const int status = message & 0xFF;
  const int data1 = (message >> 8) & 0x7F;
  const int data2 = (message >> 16) & 0x7F;
  const int channel = (status & 0x0F) + 1;
  const QString key = QStringLiteral("#%1").arg(data1, 2, 16, QLatin1Char('0'));
  switch (status & 0xF0) {
    case 0x80:
      return QStringLiteral("Note off ch%1 %2 = %3").arg(channel).arg(key).arg(data2);
    case 0x90:
      return QStringLiteral("Note on ch%1 %2 = %3").arg(channel).arg(key).arg(data2);
    case 0xA0:
      return QStringLiteral("Aftertouch ch%1 %2 = %3").arg(channel).arg(key).arg(data2);
    case 0xB0:
      return QStringLiteral("CC ch%1 %2 = %3").arg(channel).arg(key).arg(data2);
    case 0xC0:
      return QStringLiteral("Program ch%1 = %2").arg(channel).arg(data1);
    case 0xD0:
      return QStringLiteral("Pressure ch%1 = %2").arg(channel).arg(data1);
    case 0xE0:
      return QStringLiteral("Pitch bend ch%1 = %2").arg(channel).arg(data1 | (data2 << 7));
    default:
      return QStringLiteral("System %1").arg(status, 2, 16, QLatin1Char('0'));
  }
}

// Three hexadecimal bytes in text order ("90 40 7f") as a PortMidi message.
bool parseMessage(const QString& text, qint32* message) {
  const QStringList bytes = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (bytes.isEmpty() || bytes.size() > 3) return false;
  quint32 m = 0;
  for (int k = 0; k < bytes.size(); ++k) {
    bool ok = false;
    const uint b = bytes[k].toUInt(&ok, 16);
    if (!ok || b > 0xFF) return false;
    m |= b << (8 * k);
  }
  *message = qint32(m);
  return true;
}

// One replayed message per line of the tool's own -d output.
bool loadReplay(const QString& path, dj::platform::FakeMidiBackend& midi, int* count) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  static const QRegularExpression line(QStringLiteral(
      "^\\s*(\\d+(?:\\.\\d+)?)\\s+([0-9a-fA-F]{2}(?: [0-9a-fA-F]{2}){0,2})(?:\\s|$)"));
  *count = 0;
  while (!file.atEnd()) {
    const QString text = QString::fromUtf8(file.readLine());
    const QRegularExpressionMatch m = line.match(text);
    qint32 message = 0;
    if (!m.hasMatch() || !parseMessage(m.captured(2), &message)) continue;
    midi.pushInput(20, 0, message, qint32(m.captured(1).toDouble() * 1000.0 + 0.5));
    ++*count;
  }
  return true;
}

// An action in the words of a binding text: name, channel, value, state.
QString actionWords(dj::UIActionEnum action, int channel, const dj::control_value& value) {
  return QStringLiteral("%1 %2 %3 %4")
      .arg(dj::action_name(action), dj::channel_to_string(channel),
           dj::format_control_value(value),
           value.pressed ? QStringLiteral("pressed") : QStringLiteral("released"));
}

// The program's own input thread on the chosen device, with the bindings of
// the mapping file; prints each action until interrupted, or, for a
// replay, once the input has been quiet for a while.
int runMapping(dj::midi::MidiController* hub, const dj::console_id& id, const QString& path,
               bool replay, QTextStream& out, QTextStream& err) {
  dj::ControllerMapping mapping(id);
  if (!mapping.load(path, false)) {
    err << "cannot read the mapping " << path << ": " << mapping.problems().join("; ") << "\n";
    return 2;
  }
  for (const QString& problem : mapping.problems()) err << problem << "\n";
  err.flush();

  QEventLoop loop;
  QTimer quiet;
  quiet.setSingleShot(true);
  quiet.setInterval(500);  // longer than a resting pitch fader takes
  QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
  // Printed on this thread, in the order the input thread made them.
  QObject::connect(hub, &dj::midi::MidiController::send_midi_action, &loop,
                   [&](dj::UIActionEnum action, int channel, dj::control_value value) {
                     if (action == dj::UI_midi_signal) return;
                     out << actionWords(action, channel, value) << "\n";
                     out.flush();
                     if (replay) quiet.start();
                   });
  QTimer interrupted;
  QObject::connect(&interrupted, &QTimer::timeout, &loop, [&] {
    if (g_stop) loop.quit();
  });
  interrupted.start(50);
  std::signal(SIGINT, [](int) { g_stop = true; });

  dj::configuredControllers() = {id};
  hub->updateDevices();
  if (hub->runningInputs().isEmpty()) {
    // The thread reports itself once its port is open.
    QElapsedTimer waited;
    waited.start();
    while (hub->runningInputs().isEmpty() && waited.elapsed() < 2000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  if (replay) quiet.start(2000);
  loop.exec();
  hub->closeAll();
  return 0;
}

// The real output device on a fake port, fed one state value: what it
// writes, one message a line ("90 30 7f").
int runState(const QString& mappingPath, const QString& stateText, QTextStream& out,
             QTextStream& err) {
  const QStringList parts = stateText.simplified().split(QLatin1Char(' '));
  bool okProperty = false;
  bool okChannel = false;
  const int property = parts.value(0).toInt(&okProperty);
  const int channel = parts.value(1).toInt(&okChannel);
  QVariant value;
  const QString valueText = parts.value(2);
  bool okValue = true;
  if (valueText == QLatin1String("true") || valueText == QLatin1String("false"))
    value = valueText == QLatin1String("true");
  else
    value = valueText.toInt(&okValue);
  if (parts.size() != 3 || !okProperty || !okChannel || !okValue) {
    err << "--state wants \"P CHANNEL VALUE\", such as \"11 1 true\"\n";
    return 2;
  }
  dj::console_id id;
  id.names = {QStringLiteral("State")};
  dj::ControllerMapping mapping(id);
  if (!mapping.load(mappingPath, false)) {
    err << "cannot read the mapping " << mappingPath << "\n";
    return 2;
  }
  dj::platform::FakeMidiBackend midi;
  midi.addPort(QStringLiteral("State"), 20, 0);
  midi.initialize();
  dj::midi::MidiDeviceInfo device;
  device.id = id;
  device.hasOutput = true;
  device.outputPortIndex = 0;
  {
    dj::midi::MidiOutputDevice output(device, &midi, nullptr);
    const qsizetype before = midi.written(20, 0).size();
    output.received_audio_property_changed(dj::AUDIOEnum(property), channel, value);
    for (const QByteArray& bytes : midi.written(20, 0).mid(before)) {
      QStringList hex;
      for (char b : bytes) hex << QStringLiteral("%1").arg(quint8(b), 2, 16, QLatin1Char('0'));
      out << hex.join(QLatin1Char(' ')) << "\n";
    }
  }
  out.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails and is said, as on a full disk.
  dj::platform::ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Lists controllers and shows what they send."));
  parser.addHelpOption();
  const QCommandLineOption device({QStringLiteral("d")},
                                  QStringLiteral("Show the messages of device NAME."),
                                  QStringLiteral("NAME"));
  const QCommandLineOption send(QStringLiteral("send"),
                                QStringLiteral("Write one message to the device."),
                                QStringLiteral("BYTES"));
  const QCommandLineOption replay(
      QStringLiteral("replay"),
      QStringLiteral("Read messages from FILE (this tool's output) in place of a device."),
      QStringLiteral("FILE"));
  const QCommandLineOption mappingFile(
      QStringLiteral("mapping"),
      QStringLiteral("Run the program's input with the mapping FILE and print its actions."),
      QStringLiteral("FILE"));
  const QCommandLineOption state(
      QStringLiteral("state"),
      QStringLiteral("With --mapping: print what the lights send for a state value."),
      QStringLiteral("P CHANNEL VALUE"));
  parser.addOptions({device, send, replay, mappingFile, state});
  const bool stateMode = parser.parse(app.arguments()) && parser.isSet(state);
  if (stateMode && parser.isSet(mappingFile) && !parser.isSet(device) &&
      parser.positionalArguments().isEmpty())
    return runState(parser.value(mappingFile), parser.value(state), out, err);
  if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty() ||
      ((parser.isSet(send) || parser.isSet(replay) || parser.isSet(mappingFile)) &&
       !parser.isSet(device)) ||
      (parser.isSet(mappingFile) && parser.isSet(send)) || parser.isSet(state)) {
    err << (parser.errorText().isEmpty() ? QStringLiteral("bad command line") : parser.errorText())
        << "\n"
        << parser.helpText();
    return 2;
  }
  qint32 toSend = 0;
  if (parser.isSet(send) && !parseMessage(parser.value(send), &toSend)) {
    err << "--send wants up to three hexadecimal bytes, such as \"90 40 7f\"\n";
    return 2;
  }

  dj::midi::ControllerBackends backends;
  int replayed = 0;
  std::shared_ptr<dj::platform::FakeMidiBackend> fake;
  if (parser.isSet(replay)) {
    if (!QFile::exists(parser.value(replay))) {
      err << "cannot read " << parser.value(replay) << "\n";
      return 2;
    }
    fake = std::make_shared<dj::platform::FakeMidiBackend>();
    fake->addPort(parser.value(device), 20, 0);
    backends.midi = fake;
    // The fake port never answers the identity inquiry: let its ten
    // seconds pass at once.
    auto virtualSeconds = std::make_shared<std::atomic<double>>(0.0);
    backends.clock.seconds = [virtualSeconds] { return virtualSeconds->load(); };
    backends.clock.pause = [virtualSeconds] { *virtualSeconds = *virtualSeconds + 0.1; };
    backends.hid = std::make_shared<dj::platform::FakeHidBackend>();
  }
  dj::midi::MidiController::setBackends(backends);
  dj::midi::MidiController* hub = dj::midi::MidiController::instance();
  {
    // The first scan asks every port who it is, up to ten seconds.
    QEventLoop scanned;
    QObject::connect(hub, &dj::midi::MidiController::midi_device_changed, &scanned,
                     &QEventLoop::quit);
    QTimer::singleShot(30000, &scanned, &QEventLoop::quit);
    hub->init();
    if (hub->scanRunning()) scanned.exec();
  }
  const QList<dj::midi::MidiDeviceInfo> devices = hub->getMidiDevices();
  // Queued after the scan, whose identity inquiry drains waiting input.
  if (fake && !loadReplay(parser.value(replay), *fake, &replayed)) {
    err << "cannot read " << parser.value(replay) << "\n";
    dj::midi::MidiController::deleteInstance();
    return 2;
  }

  if (!parser.isSet(device)) {
    for (const dj::midi::MidiDeviceInfo& d : devices) {
      const QString where = d.id.hid ? d.id.path
                                     : QStringLiteral("%1:%2")
                                           .arg(qMax(d.inputDeviceId, d.outputDeviceId) / 256)
                                           .arg(qMax(d.inputDeviceId, d.outputDeviceId) % 256);
      out << d.interface << "\t" << dj::deviceDisplayName(d.id) << "\t" << (d.hasInput ? "in" : "")
          << (d.hasInput && d.hasOutput ? "/" : "") << (d.hasOutput ? "out" : "") << "\t" << where
          << "\t"
          << QStringLiteral("%1:%2")
                 .arg(d.id.vendorId, 4, 16, QLatin1Char('0'))
                 .arg(d.id.productId, 4, 16, QLatin1Char('0'))
          << "\t" << (d.id.sysex.isEmpty() ? QStringLiteral("-") : d.id.sysex) << "\t"
          << d.id.toString() << "\n";
    }
    out.flush();
    dj::midi::MidiController::deleteInstance();
    return 0;
  }

  const dj::midi::MidiDeviceInfo* chosen = nullptr;
  for (const dj::midi::MidiDeviceInfo& d : devices)
    if (dj::deviceDisplayName(d.id) == parser.value(device)) chosen = &d;
  if (!chosen) {
    err << "no such device: " << parser.value(device) << "\n";
    dj::midi::MidiController::deleteInstance();
    return 1;
  }

  if (parser.isSet(mappingFile)) {
    const int status =
        runMapping(hub, chosen->id, parser.value(mappingFile), parser.isSet(replay), out, err);
    dj::midi::MidiController::deleteInstance();
    return status;
  }

  int status = 0;
  if (chosen->id.hid) {
    dj::platform::HidBackend& hid = *hub->hidBackend();
    const int handle = hub->openHidDevice(chosen->id);
    if (handle < 0) {
      err << "cannot open " << chosen->id.path << "\n";
      status = 1;
    } else if (parser.isSet(send)) {
      QByteArray report;
      for (int k = 0; k < 3; ++k) report.append(char((quint32(toSend) >> (8 * k)) & 0xFF));
      hid.write(handle, report);
    } else {
      std::signal(SIGINT, [](int) { g_stop = true; });
      unsigned char buffer[2048];
      while (!g_stop) {
        const int n = hid.read(handle, buffer, sizeof buffer);
        if (n < 0) break;
        if (n == 0) {
          QThread::msleep(1);
          continue;
        }
        QStringList bytes;
        for (int i = 1; i < n; ++i)
          bytes << QStringLiteral("%1").arg(buffer[i], 2, 16, QLatin1Char('0'));
        out << "report " << buffer[0] << ": " << bytes.join(QLatin1Char(' ')) << "\n";
        out.flush();
      }
    }
    hub->closeHidDevice(chosen->id);
  } else {
    dj::platform::MidiBackend& midi = *hub->midiBackend();
    if (parser.isSet(send)) {
      const int stream = midi.openOutput(chosen->outputPortIndex);
      if (stream < 0 || !midi.writeShort(stream, toSend)) status = 1;
      midi.close(stream);
    } else {
      const int stream = midi.openInput(chosen->inputPortIndex, 512);
      if (stream < 0) {
        err << "cannot open " << parser.value(device) << "\n";
        status = 1;
      }
      std::signal(SIGINT, [](int) { g_stop = true; });
      int shown = 0;
      while (stream >= 0 && !g_stop && !(parser.isSet(replay) && shown >= replayed)) {
        dj::platform::MidiEvent events[64];
        const int n = midi.read(stream, events, 64);
        if (n < 0) break;
        if (n == 0) {
          QThread::msleep(1);
          continue;
        }
        for (int i = 0; i < n; ++i) {
          const quint32 m = quint32(events[i].message);
          out << QString::number(events[i].timestamp / 1000.0, 'f', 3) << "  " << hexBytes(m, 3)
              << "  " << decode(m) << "\n";
        }
        shown += n;
        out.flush();
      }
      if (stream >= 0) midi.close(stream);
    }
  }
  dj::midi::MidiController::deleteInstance();
  return status;
}
