#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

namespace dj::audio {

struct KestrionDevice;

// One sound device: an ordinary output (type 0), a recording device (type 0
// with `input` set) or a low-latency JACK server (type 1). It finds the
// device by identifier or name, opens and frees it, makes it current before
// other device calls, and reads its channels, latency and rate. Always held
// through a shared pointer: the device lists, the routing and the mixers
// share one record. The record has no lock; the routing's lock keeps the
// page's and the engine's uses apart.
class AudioDevice {
 public:
  AudioDevice() = default;
  // A record for the device lists: finds the device and reads its
  // capabilities (from the run's capability cache when it knows them).
  AudioDevice(const QString& displayName, const QString& name, const QString& id,
              const QString& hardwareId, int type, int index, bool input);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  // A closed record of the same device with the same capabilities, made
  // without asking the device.
  QSharedPointer<AudioDevice> copy() const;

  // Finds the device and, unless another user opened it already (shared),
  // opens it. Every successful open is one use of the device, which one
  // close gives back: the device itself is freed when no record of this
  // process uses it any more, so outputs that share a device (one record or
  // several) never close it under each other. Opening a record that already
  // uses the same device adds a use without opening it again.
  bool open(int sampleRate, const QString& name, const QString& id, int type, bool input,
            bool shared);
  void close();
  void selectDevice();

  bool setDeviceVolume(float volume);
  float getDeviceVolume();  // -1 on failure
  int getLatency() const { return latency; }

  int readDeviceInfo();  // the device's current rate; 44100 when unknown
  bool canSetSampleRate(int rate);
  bool probeSampleRate(int rate);
  int useDefaultOutput();  // -1 when there is no default output

  // 1 opened now, 2 open already, 0 failed.
  int InitASIODevice(int driver);
  static int findAsioDevice(const QByteArray& name);

  int type = 0;
  QString displayName;
  QString name;
  QString id;
  QString hardwareId;
  int index = -1;
  bool input = false;
  int inputChannels = 0;
  int outputChannels = 0;
  KestrionDevice* makerDevice = nullptr;  // the maker layer's; never present here
  int latency = 0;                        // sample frames
  int sampleRate = 0;

 private:
  int m_uses = 0;  // opens of this record not yet closed

  bool isLowLatency() const { return type == 1; }
  bool isRecord() const { return !isLowLatency() && input; }
  bool isOutput() const { return !isLowLatency() && !input && type == 0; }

  int findOutputDevice(const QString& name, const QString& id) const;
  int findInputDevice(const QString& name, const QString& id) const;
  int InitBassDevice(int device, bool probe);
  int InitRecordDevice(int device);
  void attachMakerDevice(int device);
  void readChannelCounts();
  void readCapabilities();
  void freeDevice();
};

// Keeps a JACK server's device open while a reading asks it several
// questions (its rate, whether a rate fits): each would otherwise connect a
// client of its own to the server, register its ports and walk the server's
// port table, then leave again. Opens nothing for other devices, and frees
// at the end only what it opened itself.
class HeldServer {
 public:
  explicit HeldServer(AudioDevice& device);
  ~HeldServer();
  HeldServer(const HeldServer&) = delete;
  HeldServer& operator=(const HeldServer&) = delete;

 private:
  int m_driver = -1;  // the server the scope opened, or -1
};

}  // namespace dj::audio

Q_DECLARE_METATYPE(QSharedPointer<dj::audio::AudioDevice>)
