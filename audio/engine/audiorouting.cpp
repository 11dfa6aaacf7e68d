#include "audio/engine/audiorouting.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <algorithm>

#include "app/appsettings.h"
#include "app/logger.h"
#include "app/settingsmanager.h"
#include "audio/engine/devicelayer.h"
#include "audio/engine/ydjmanager.h"

namespace dj::audio {

namespace {

constexpr int kAudioSection = 0;
const QString kDefaultOutput = QStringLiteral("default-output");
const QString kElementCount = QStringLiteral("audio-elements-num");
const QString kElement = QStringLiteral("audioelement");
const QString kOutputRate = QStringLiteral("outputs-samplerate");

struct Lists {
  AudioRouting::DeviceList outputs;
  AudioRouting::DeviceList inputs;
  int current = -1;
};

// The engine's open output device: name, id and type; none when `open` is
// false.
struct OpenOutput {
  bool open = false;
  QString name;
  QString id;
  int type = 0;
  bool realtimeDropSaid = false;
};

OpenOutput& openOutput() {
  static OpenOutput o;
  return o;
}

Lists& lists() {
  static Lists l;
  return l;
}

QString beforeBackslash(const QString& text) { return text.section(QLatin1Char('\\'), 0, 0); }

// Both identifiers name the same physical device: their first two "&"
// parts (vendor and product) agree.
bool sameUsbDevice(const QString& a, const QString& b) {
  const QStringList pa = a.split(QLatin1Char('&'));
  const QStringList pb = b.split(QLatin1Char('&'));
  return pa.size() > 1 && pb.size() > 1 && pa[0] == pb[0] && pa[1] == pb[1];
}

QString storedDevice(const AudioDevice& device) { return device.name + ";" + device.id; }

// A stored record names this device: one with an id (an ALSA card's, which
// a new card number leaves as it is while the name shows the number) by
// the id, one without (a JACK server, ALSA's plug-ins) by its name.
bool isRecordOf(const AudioDevice& device, const QString& name, const QString& id) {
  return id.isEmpty() ? device.id.isEmpty() && device.name == name : device.id == id;
}

settings_manager& store() { return *settings_manager::instance(); }

void publishRate(int rate) {
  app_settings::update([rate](published_settings& s) { s.output_samplerate = rate; });
}

QString cannotInit(const QString& name) {
  return QCoreApplication::translate("dj::audio::AudioMixer", "Cannot init device: %1").arg(name);
}

// Whether the record's channel (or pair) lies on its device.
bool channelsFit(const AudioElement& e) {
  const int count = e.device->input ? e.device->inputChannels : e.device->outputChannels;
  const int last = e.mono ? e.channel : e.channel + 1;
  return e.channel >= 0 && last < count;
}

}  // namespace

QRecursiveMutex& AudioRouting::mutex() {
  static QRecursiveMutex m;
  return m;
}

QRecursiveMutex& AudioRouting::deviceMutex() {
  static QRecursiveMutex m;
  return m;
}

QVector<AudioElement> AudioRouting::withOwnDevices(const QVector<AudioElement>& list) {
  QVector<AudioElement> own = list;
  QMutexLocker lock(&mutex());
  QHash<const AudioDevice*, QSharedPointer<AudioDevice>> copies;
  for (AudioElement& e : own) {
    if (!e.device) continue;
    QSharedPointer<AudioDevice>& copy = copies[e.device.data()];
    if (!copy) copy = e.device->copy();
    e.device = copy;
  }
  return own;
}

QString AudioRouting::usbId(const QString& deviceId) {
  QString result;
  const QStringList parts = deviceId.toUpper().split(QLatin1Char('&'));
  for (const QString& part : parts) {
    for (const char* tag : {"VID_", "VEN_"}) {
      const int at = part.indexOf(QLatin1String(tag));
      if (at >= 0) result += part.mid(at + 4, 4) + ":";
    }
    bool done = false;
    for (const char* tag : {"DEV_", "PID_"}) {
      const int at = part.indexOf(QLatin1String(tag));
      if (at >= 0) {
        result += part.mid(at + 4, 4);
        done = true;
        break;
      }
    }
    if (done) break;
  }
  return result;
}

void AudioRouting::enumerateDevices() {
  // The devices are asked without mutex(): the new lists replace the old
  // under it at the end.
  QMutexLocker deviceLock(&deviceMutex());
  Lists l;
  DeviceLayer& layer = DeviceLayer::current();
  // The sound layer lists the cards as they were when it last looked: where
  // nothing of it is open (the reopen after a card went away, the audio
  // page opened while nothing plays on a card), it looks again, so a card
  // plugged in since is listed and one back under another number is found
  // by its id at that number.
  layer.relist();
  YDJManager* maker = YDJManager::instance();
  DeviceLayer::Entry entry;
  for (int i = 1; layer.describe(DeviceLayer::Output, i, &entry); ++i) {
    if (!entry.enabled) continue;
    const QString name = QString::fromUtf8(entry.name);
    const QString id = QString::fromUtf8(entry.id);
    l.outputs.append(QSharedPointer<AudioDevice>::create(name, name, id, usbId(id), 0, -1, false));
  }
  for (int i = 0; layer.describe(DeviceLayer::Record, i, &entry); ++i) {
    if (!entry.enabled) continue;
    const QString name = QString::fromUtf8(entry.name);
    const QString id = QString::fromUtf8(entry.id);
    auto device = QSharedPointer<AudioDevice>::create(name, name, id, QString(), 0, -1, true);
    const QString better = maker->getInputDeviceName(id);
    if (!better.isEmpty()) device->name = better;
    l.inputs.append(device);
  }
  for (int i = 0; layer.describe(DeviceLayer::LowLatency, i, &entry); ++i) {
    const QString name = QString::fromUtf8(entry.name);
    auto device =
        QSharedPointer<AudioDevice>::create(name, name, QString(), QString(), 1, -1, false);
    if (device->outputChannels > 0) l.outputs.append(device);
    if (device->inputChannels > 0) {
      auto in = device->outputChannels > 0 ? QSharedPointer<AudioDevice>::create(
                                                 name, name, QString(), QString(), 1, -1, false)
                                           : device;
      in->input = true;
      l.inputs.append(in);
    }
  }
  QMutexLocker lock(&mutex());
  lists() = std::move(l);
}

void AudioRouting::chooseCurrentOutput(const QString& stored) {
  Lists& l = lists();
  l.current = -1;
  QString savedName;
  QString savedId;
  if (!stored.isEmpty()) {
    const QStringList parts = stored.split(QLatin1Char(';'));
    if (parts.size() > 1) {
      savedName = parts[0];
      savedId = beforeBackslash(parts[1]);
    }
  }
  // Of two devices with the same name, the one with the saved id.
  for (int i = 0; i < l.outputs.size() && l.current == -1 && !savedId.isEmpty(); ++i) {
    if (l.outputs[i]->name == savedName && beforeBackslash(l.outputs[i]->id) == savedId)
      l.current = i;
  }
  for (int i = 0; i < l.outputs.size() && l.current == -1; ++i) {
    if (l.outputs[i]->name == savedName) l.current = i;
  }
  // An empty saved id names no device: every JACK server has an empty id.
  if (!savedId.isEmpty()) {
    for (int i = 0; i < l.outputs.size() && l.current == -1; ++i) {
      if (beforeBackslash(l.outputs[i]->id) == savedId) l.current = i;
    }
    for (int i = 0; i < l.outputs.size() && l.current == -1; ++i) {
      if (sameUsbDevice(l.outputs[i]->id, savedId)) l.current = i;
    }
  }
  if (l.current == -1 && !l.outputs.isEmpty()) l.current = 0;
}

UIDJError AudioRouting::readRouting(QVector<AudioElement>& list, bool defaultsOnly) {
  QMutexLocker deviceLock(&deviceMutex());
  enumerateDevices();
  QMutexLocker lock(&mutex());
  list.clear();
  Lists& l = lists();
  chooseCurrentOutput(store().value(kAudioSection, kDefaultOutput));
  if (l.outputs.isEmpty()) return UIDJError{0, QString(), 10, 0};
  const QSharedPointer<AudioDevice> c = l.outputs[l.current];

  // A routing holds at most kMaxElements records, whatever the count says.
  const int count = defaultsOnly ? 0
                                 : std::clamp(store().value(kAudioSection, kElementCount).toInt(),
                                              0, kMaxElements);
  for (int k = 1; k <= count; ++k) {
    const QMap<QString, QString> attrs =
        store().values(kAudioSection, kElement + QString::number(k));
    AudioElement e;
    QString name;
    QString id;
    bool input = false;
    if (attrs.contains("type")) e.type = attrs.value("type").toInt();
    if (attrs.contains("device-name")) name = attrs.value("device-name");
    if (attrs.contains("device-id")) id = attrs.value("device-id");
    if (attrs.contains("mono")) e.mono = attrs.value("mono").toInt() != 0;
    if (attrs.contains("mono-type")) e.mono_type = attrs.value("mono-type").toInt();
    if (attrs.contains("channel")) e.channel = attrs.value("channel").toInt();
    if (attrs.contains("input"))
      input = attrs.value("input").compare("yes", Qt::CaseInsensitive) == 0;

    // The record plays through the listed device itself, so that its
    // channels are known and the mixers share it.
    QSharedPointer<AudioDevice> device;
    if (!input) {
      if (isRecordOf(*c, name, id)) device = c;
    } else {
      for (const auto& d : l.inputs) {
        if (isRecordOf(*d, name, id)) {
          device = d;
          break;
        }
      }
    }
    if (!device) {
      Logger::log(cannotInit(name));
      continue;
    }
    e.device = device;
    if (!channelsFit(e)) {
      Logger::log(cannotInit(name) + QStringLiteral(" (channel %1)").arg(e.channel + 1));
      continue;
    }
    list.append(e);
  }
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const AudioElement& e) {
                              return e.device->name != c->name &&
                                     !sameUsbDevice(e.device->id, c->id);
                            }),
             list.end());

  store().setValue(kAudioSection, kDefaultOutput, storedDevice(*c));

  if (list.isEmpty()) {
    if (c->outputChannels > 0) {
      AudioElement master;
      master.device = c;
      list.append(master);
    }
    // A second pair only where both of its channels exist.
    if (c->outputChannels > 3) {
      AudioElement phones;
      phones.type = 1;
      phones.channel = 2;
      phones.device = c;
      list.append(phones);
    }
    QSharedPointer<AudioDevice> in;
    for (const auto& d : l.inputs) {
      if (d->name == c->name) {
        in = d;
        break;
      }
    }
    const QString cId = beforeBackslash(c->id);
    if (!in && !cId.isEmpty()) {
      for (const auto& d : l.inputs) {
        if (beforeBackslash(d->id) == cId) {
          in = d;
          break;
        }
      }
    }
    if (in && in->inputChannels > 0) {
      AudioElement deckA;
      deckA.type = 2;
      deckA.device = in;
      list.append(deckA);
      if (in->inputChannels > 3) {
        AudioElement deckB = deckA;
        deckB.type = 3;
        deckB.channel = 2;
        list.append(deckB);
      }
    }
  }

  // The probes below only read the record's name; the device layer is
  // the device lock's.
  lock.unlock();
  // A JACK server is asked below for its rate up to three times: it is
  // connected to once for all of them.
  const HeldServer held(*c);
  if (c->type == 1) {
    // A JACK server runs at its own rate: a missing rate is the server's.
    bool known = false;
    int rate = store().value(kAudioSection, kOutputRate).toDouble(&known);
    if (!known) {
      rate = c->readDeviceInfo();
      store().setValue(kAudioSection, kOutputRate, QString::number(rate));
    }
    c->probeSampleRate(rate);
  }
  publishRate(c->readDeviceInfo());
  return UIDJError{9, QString(), 10, 0};
}

void AudioRouting::writeRouting(QVector<AudioElement> list) {
  QMutexLocker lock(&mutex());
  Lists& l = lists();
  if (l.current < 0 || l.current >= l.outputs.size()) return;
  store().setValue(kAudioSection, kDefaultOutput, storedDevice(*l.outputs[l.current]));
  store().setValue(kAudioSection, kElementCount, QString::number(list.size()));
  for (int k = 0; k < list.size(); ++k) {
    const AudioElement& e = list[k];
    QMap<QString, QString> attrs;
    attrs.insert("type", QString::number(e.type));
    attrs.insert("device-name", e.device ? e.device->name : QString());
    attrs.insert("device-id", e.device ? e.device->id : QString());
    attrs.insert("device-type", QString::number(e.device ? e.device->type : 0));
    attrs.insert("mono", e.mono ? "1" : "0");
    attrs.insert("mono-type", QString::number(e.mono_type));
    attrs.insert("channel", QString::number(e.channel));
    if (e.device && e.device->input) attrs.insert("input", "yes");
    store().setValues(kAudioSection, kElement + QString::number(k + 1), attrs);
  }
}

void AudioRouting::readOutputOptions(output_options* options) {
  QMutexLocker deviceLock(&deviceMutex());
  QSharedPointer<AudioDevice> current;
  {
    QMutexLocker lock(&mutex());
    const Lists& l = lists();
    if (l.current < 0 || l.current >= l.outputs.size()) return;
    current = l.outputs[l.current];
  }
  const int rate = current->readDeviceInfo();
  options->samplerate = rate;
  publishRate(rate);
}

int AudioRouting::currentOutput() {
  QMutexLocker lock(&mutex());
  return lists().current;
}

void AudioRouting::setCurrentOutput(int index) {
  QMutexLocker lock(&mutex());
  Lists& l = lists();
  l.current = index >= 0 && index < l.outputs.size() ? index : -1;
}

AudioRouting::DeviceList AudioRouting::outputDevices() {
  QMutexLocker lock(&mutex());
  return lists().outputs;
}

AudioRouting::DeviceList AudioRouting::inputDevices() {
  QMutexLocker lock(&mutex());
  return lists().inputs;
}

void AudioRouting::clear() {
  QMutexLocker lock(&mutex());
  lists() = Lists{};
  openOutput() = OpenOutput{};
}

void AudioRouting::setOpenOutput(const AudioDevice* device) {
  QMutexLocker lock(&mutex());
  openOutput() = device ? OpenOutput{true, device->name, device->id, device->type} : OpenOutput{};
}

bool AudioRouting::isOpenOutput(const AudioDevice& device) {
  QMutexLocker lock(&mutex());
  const OpenOutput& o = openOutput();
  return o.open && o.name == device.name && o.id == device.id && o.type == device.type;
}

void AudioRouting::setRealtimeDropSaid(bool said) {
  QMutexLocker lock(&mutex());
  openOutput().realtimeDropSaid = said;
}

bool AudioRouting::realtimeDropSaid() {
  QMutexLocker lock(&mutex());
  return openOutput().realtimeDropSaid;
}

}  // namespace dj::audio
