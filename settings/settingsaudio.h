#pragma once

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QVector>
#include <functional>
#include <memory>

#include "app/settingspanel.h"
#include "audio/engine/audioelement.h"
#include "settings/audioelementwidget.h"

namespace Ui {
class settings_audio;
}

namespace dj::audio {

// Carries a sample rate reported for the hardware to the audio page. One
// instance for the whole process.
class SamplerateChanger : public QObject {
  Q_OBJECT
 public:
  static SamplerateChanger& instance();

 signals:
  void samplerateChanged(int rate);
};

// The audio page: the output device, its sample rate, and the routing rows
// of the outputs (master, headphones) and the inputs (deck A, deck B), in
// pairs of channels or, with "Mono", one channel each. Edits stay on the
// page until Apply; an apply that changed anything, or whose device the
// engine has not open, writes the routing, publishes the rate and emits
// settings_audio_changed(), on which the engine reopens its outputs and
// inputs.
class settings_audio : public settings_panel {
  Q_OBJECT
 public:
  // The maker's controllers ("vendor:product" in hexadecimal, ";"
  // between pairs) and the model names of its own sound devices.
  static constexpr const char* kMakerIds = "0000:7d01;0000:7d02";
  static constexpr const char* kMakerModels = "Tamvo Zeta7;Pellex Lumen+";

  // Now: the routing is read while the page is made. InBackground: it is
  // read on a thread of the page's own, and routingRead() tells when the
  // page holds it (the maker's device preselected, the rates offered).
  enum class Reading { Now, InBackground };
  explicit settings_audio(QWidget* parent = nullptr, Reading reading = Reading::Now);
  ~settings_audio() override;

  void load_settings() override;
  // As load_settings, with the devices listed on a worker (a JACK server
  // or a card may take seconds to answer): the page's controls wait,
  // disabled, until the list is shown.
  void open_settings() override;
  // Whether a listing started by open_settings has not been shown yet.
  bool listing() const { return m_listing; }
  void save_settings() override;
  bool apply_settings() override;
  void cancel_settings() override;
  void default_settings() override;
  // Makes the rows for the routing read at start, hidden and bound to
  // nothing, one per event from here on, so the first opening binds them
  // instead of building them.
  void prepare_page() override;

  // Whether the controller hub lists a device with one of the
  // "vendor:product" pairs of ids (hexadecimal, ";" between pairs).
  static bool isMakerHardwarePresent(const QString& ids);

  // The edited records, as values.
  QVector<AudioElement> editedElements() const;
  QVector<AudioElement> appliedElements() const { return savedElements; }
  const QList<AudioElementWidget*>& routingRows() const { return rows; }
  bool isRoutingRead() const { return m_routingRead; }

 signals:
  void routingRead();
  void settings_audio_changed();
  void settings_audio_unplug();
  void settings_audio_plug();
  // The page shows the devices listed on its worker (open_settings, a
  // device change, Apply).
  void devices_listed();

 public slots:
  void onCheckbox_mono_outputs_changed(int state);
  void onCheckbox_mono_inputs_changed(int state);
  void onCombobox_samplerate_changed(int index);
  void onCombobox_latency_changed(int value);
  void onCombobox_audio_device_changed(int index);
  void onAdd_audio_outputs_element();
  void onAdd_audio_inputs_element();
  void onRemove_audio_element(AudioElementWidget* row);
  void onApply_audio_settings();
  void onShow_control_panel();
  void onSamplerateChanged(int rate);
  void lockForeground();

 private:
  // What a listing found: the routing read from the store, on the
  // devices present, and the current device's rate.
  struct Listing {
    QVector<AudioElement> read;
    bool hasDevice = false;
    int rate = 0;
  };
  // Lists the devices and reads the routing; any thread.
  static Listing listDevices();
  // Shows a listing: the device list, the rates and a row per record.
  void showListing(const Listing& listing);
  // A listing started by open_settings is back: shown, or listed again.
  void listed(const Listing& listing);
  void refresh();
  // Lists the devices again on the worker, the controls off meanwhile, and
  // shows the list on the answer (devices_listed). `first` runs on the
  // worker before the listing, under the routing's lock.
  void relist(std::function<void()> first);
  void relisted(const Listing& listing);
  // The default output an Apply of an empty routing looked for on the
  // worker: added as the routing's one record, then applied.
  void defaultOutputFound(const AudioElement& e);
  // Takes every row off its area; the rows wait, bound to nothing, to be
  // bound to the next records shown.
  void releaseRows();
  void releaseRow(AudioElementWidget* row);
  void resetElements();
  void fillDeviceList();
  // The rates offered for the current device, which runs at rate.
  void fillSamplerates(int rate);
  void addRow(const QSharedPointer<AudioElement>& element);
  void appendElement(const AudioElement& element);
  // Makes the hidden row for the record at index, then queues the next.
  void prepareRow(int index);
  void updateAddButtons();
  // The device a '+' adds a row of: the listed device, or its input side,
  // while a pair of it (one channel with "Mono") carries no row yet; null
  // when there is none. The row goes on the first such pair or channel.
  QSharedPointer<AudioDevice> chosenOutput() const;
  QSharedPointer<AudioDevice> chosenInput() const;
  void splitMono(bool inputs);
  void mergeMono(bool inputs);
  void preselectMakerOutput(const QString& storedBefore);
  void finishReading(const QVector<AudioElement>& read, const QString& storedBefore);

  std::unique_ptr<Ui::settings_audio> ui;
  QVector<AudioElement> savedElements;
  AudioElementList elements;
  QList<AudioElementWidget*> rows;
  QList<AudioElementWidget*> spareRows;  // hidden, in their areas
  bool updating = false;
  int savedSamplerate = 44100;
  int samplerate = 44100;
  bool m_loaded = false;       // the page showed a routing it read itself
  bool m_routingRead = false;  // finishReading() ran
  bool m_listing = false;
  bool m_listAgain = false;  // opened again while a listing ran
  QThreadPool m_lister;      // one thread: listings follow each other
};

}  // namespace dj::audio
