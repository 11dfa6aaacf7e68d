#pragma once

#include <QRecursiveMutex>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "audio/engine/audioelement.h"
#include "audio/records/enginerecords.h"

namespace dj::audio {

// The devices the program can use and the routing stored in config.xml
// ("audio" section): the master and headphone signals to output channels of
// the current output device, its input channels to the decks. The settings
// page and the engine share the lists; every use holds mutex(), briefly: the
// records in the lists are never opened (the engine opens copies), and work
// that asks the devices (listing, opening, probing) holds deviceMutex()
// instead, which the GUI thread never takes.
class AudioRouting {
 public:
  using DeviceList = QVector<QSharedPointer<AudioDevice>>;
  // The most routing records stored and edited.
  static constexpr int kMaxElements = 100;

  // Held around every use of the lists; readRouting, writeRouting,
  // readOutputOptions and the accessors take it themselves.
  static QRecursiveMutex& mutex();
  // Held around work that asks the device layer, whose chosen device is
  // one for the whole process: listing, opening and probing. Taken before
  // mutex(), never while holding it, and never on the GUI thread.
  static QRecursiveMutex& deviceMutex();
  // Copies of the records `list` plays through, made under mutex(): the
  // engine opens them, so a record the page reads never changes under it.
  // Elements that share a record share its copy.
  static QVector<AudioElement> withOwnDevices(const QVector<AudioElement>& list);

  // Rebuilds both lists from the devices present; no current output.
  static void enumerateDevices();
  // Rebuilds the lists, chooses the current output device from
  // "default-output" and fills `list` from the stored records (only the
  // defaults with defaultsOnly). Code 0 when there is no output device,
  // else 9.
  static UIDJError readRouting(QVector<AudioElement>& list, bool defaultsOnly);
  static void writeRouting(QVector<AudioElement> list);
  // Publishes the current output device's rate into options and the
  // published settings; leaves options alone without a current device.
  static void readOutputOptions(output_options* options);

  static int currentOutput();
  // Makes the output device at index current (the settings page's choice);
  // an index outside the list leaves no current device.
  static void setCurrentOutput(int index);
  static DeviceList outputDevices();
  static DeviceList inputDevices();
  // Empties the lists and forgets the open output (at exit).
  static void clear();

  // The output device the engine's outputs play on: the engine records it
  // after each open, and none after a close or an open that opened nothing.
  // An Apply of the audio page opens a chosen device that is not open even
  // when its routing was not edited.
  static void setOpenOutput(const AudioDevice* device);
  static bool isOpenOutput(const AudioDevice& device);
  // The engine said that a thread of the open outputs lost its real-time
  // priority: an Apply then reopens the outputs even when nothing was
  // edited, which places their threads anew. The engine clears it when it
  // closes the outputs; so does the next record of the open output.
  static void setRealtimeDropSaid(bool said);
  static bool realtimeDropSaid();

  // "VVVV:PPPP" from a device identifier's VID_/PID_ (or VEN_/DEV_) parts.
  static QString usbId(const QString& deviceId);

 private:
  static void chooseCurrentOutput(const QString& stored);
};

}  // namespace dj::audio
