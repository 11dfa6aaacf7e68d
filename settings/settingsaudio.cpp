#include "settings/settingsaudio.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QMetaType>
#include <QMutexLocker>
#include <QSpacerItem>
#include <QTimer>

#include "app/appsettings.h"
#include "app/settingsmanager.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/kestriondevice.h"
#include "controllers/midicontroller.h"
#include "ui_settingsaudio.h"

namespace dj::audio {

namespace {

const QString kDefaultOutput = QStringLiteral("default-output");
const QString kElementCount = QStringLiteral("audio-elements-num");
const QString kOutputRate = QStringLiteral("outputs-samplerate");

constexpr const char* kGroupOutputsStyle =
    "QGroupBox{border: 2px solid #333333;font-weight: bold;color:white;margin-top: 7px;}\n"
    "QGroupBox::title{subcontrol-origin:margin; subcontrol-position: top center; padding: 0 "
    "3px;background-color:transparent;}\n";
constexpr const char* kGroupInputsStyle =
    "QGroupBox{border: 2px solid #333333;font-weight: bold;color:white;margin-top: 7px;}\n"
    "QGroupBox::title{subcontrol-origin:margin; subcontrol-position: top center;padding: 0 "
    "3px;background-color:transparent;}\n";
constexpr const char* kScrollStyle =
    "QScrollArea QScrollBar:vertical {  border-image: url(:/sampler/scroll_bgnd.png) ; width: "
    "14px;}QScrollArea QScrollBar::handle:vertical {min-height:6px; max-height:6px; width: "
    "14px;border-image:url(:/sampler/scroll_thumb.png) center no-repeat; border-top: 1px "
    "transparent;border-bottom: 1px transparent; margin: 0px 1px 0px 1px;} QScrollArea "
    "QScrollBar::add-line:vertical {  border: 0px solid transparent; background: transparent; "
    "height: 10px; subcontrol-position: bottom; subcontrol-origin: margin;}QScrollArea "
    "QScrollBar::sub-line:vertical {  border: 0px solid transparent; background: transparent; "
    "height: 10px; subcontrol-position: top;  subcontrol-origin: margin;}QScrollArea "
    "QScrollBar:up-arrow:vertical { width:0px; height: 10px;}QScrollArea "
    "QScrollBar::down-arrow:vertical { width:0px; height: 10px;}QScrollArea "
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {    background: none;} ";
constexpr const char* kAddStyle =
    "QPushButton {border-image:url(:/sampler/add_normal_settings.png) 0 2 0 2; border-top: 0px "
    "transparent;border-left: 2px transparent; border-bottom: 0px transparent;border-right: 2px "
    "transparent;border-radius:26px;}QPushButton:normal "
    "{border-image:url(:/sampler/add_normal_settings.png);}QPushButton:hover "
    "{border-image:url(:/sampler/add_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/add_pressed_settings.png);}QPushButton:disabled "
    "{border-image:url(:/sampler/add_disabled_settings.png);}QPushButton::menu-indicator"
    "{background: transparent;}"
    "QPushButton { height:26; width: 26;}";
constexpr const char* kAudioButtonStyle =
    "QPushButton {border-image:url(:/sampler/btn_cancel_nornal_settings.png) 5 5 5 5 ; border: "
    "5px transparent; border-radius: 55px;}QPushButton:normal "
    "{border-image:url(:/sampler/btn_cancel_nornal_settings.png);}QPushButton:hover "
    "{border-image:url(:/sampler/btn_cancel_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/btn_cancel_pressed_settings.png); color: "
    "#68E8FF;}QPushButton::menu-indicator{background: transparent;}QPushButton { height:55; "
    "width: 55;}";
constexpr const char* kDisabledStyle =
    "QPushButton:disabled {border-image:url(:/sampler/btn_disabled_settings.png);}";

// From a listing's return to the page until the page shows it.
constexpr int kShowListingMs = 1;

// The rates a JACK server may run at; it accepts only its own.
constexpr int kServerRates[] = {44100, 48000, 88200, 96000};

settings_manager& store() { return *settings_manager::instance(); }

QString beforeBackslash(const QString& text) { return text.section(QLatin1Char('\\'), 0, 0); }

QString storedDevice(const AudioDevice& device) { return device.name + ";" + device.id; }

// The current output device, or null. Called with the routing's lock held.
QSharedPointer<AudioDevice> currentDevice() {
  const int current = AudioRouting::currentOutput();
  const AudioRouting::DeviceList outputs = AudioRouting::outputDevices();
  return current >= 0 && current < outputs.size() ? outputs[current]
                                                  : QSharedPointer<AudioDevice>();
}

// Whether the engine's outputs play on the current output device.
bool currentOutputOpen() {
  QMutexLocker lock(&AudioRouting::mutex());
  const auto device = currentDevice();
  return device && AudioRouting::isOpenOutput(*device);
}

int channelCount(const AudioDevice& device) {
  return device.input ? device.inputChannels : device.outputChannels;
}

// The input side of an output device: the input of the same name, else
// the first whose identifier agrees before its first backslash.
QSharedPointer<AudioDevice> inputOf(const AudioDevice& output) {
  const AudioRouting::DeviceList inputs = AudioRouting::inputDevices();
  for (const auto& d : inputs) {
    if (d->name == output.name) return d;
  }
  const QString id = beforeBackslash(output.id);
  if (!id.isEmpty()) {
    for (const auto& d : inputs) {
      if (beforeBackslash(d->id) == id) return d;
    }
  }
  return {};
}

// Whether two records name one device: the same record, or records of
// the same name, id, kind and side.
bool sameDevice(const AudioDevice& a, const AudioDevice& b) {
  return &a == &b || (a.name == b.name && a.id == b.id && a.type == b.type && a.input == b.input);
}

// The first channel of the first pair (with mono, the first channel) of
// device that no record of elements plays on, or -1 when every one has a
// record: a channel carries one row's signal, so a row added on a taken
// one would only repeat or overlap a row already there. Called with the
// routing's lock held.
int freeChannel(const AudioElementList& elements, const AudioDevice& device, bool mono) {
  const int width = mono ? 1 : 2;
  const int step = mono ? 1 : 2;
  for (int first = 0; first + width <= channelCount(device); first += step) {
    bool taken = false;
    for (const auto& e : elements) {
      if (!e || !e->device || !sameDevice(*e->device, device)) continue;
      const int from = e->channel;
      const int to = e->channel + (e->mono ? 1 : 2);
      if (from < first + width && first < to) {
        taken = true;
        break;
      }
    }
    if (!taken) return first;
  }
  return -1;
}

QString deviceText(const AudioDevice& device, const QString& name) {
  return device.type == 1 ? settings_audio::tr("%1 (JACK)").arg(name) : name;
}

}  // namespace

SamplerateChanger& SamplerateChanger::instance() {
  static SamplerateChanger changer;
  return changer;
}

settings_audio::settings_audio(QWidget* parent, Reading reading)
    : settings_panel(Settings_Audio, parent), ui(std::make_unique<Ui::settings_audio>()) {
  m_lister.setMaxThreadCount(1);
  static const bool registered = [] {
    qRegisterMetaType<QSharedPointer<AudioDevice>>("QSharedPointer<AudioDevice >");
    qRegisterMetaType<KestrionDevice>("KestrionDevice");
    return true;
  }();
  (void)registered;

  ui->setupUi(this);
  ui->groupBox->setStyleSheet(QString::fromLatin1(kGroupOutputsStyle));
  ui->_inputsGroupBox->setStyleSheet(QString::fromLatin1(kGroupInputsStyle));
  setStyleSheet(QString::fromLatin1(kScrollStyle));
  ui->_addInputsPushButton->setStyleSheet(QString::fromLatin1(kAddStyle));
  ui->_addOutputsPushButton->setStyleSheet(QString::fromLatin1(kAddStyle));
  ui->_showControlPanelPushButton->setStyleSheet(QString::fromLatin1(kAudioButtonStyle) +
                                                 QString::fromLatin1(kDisabledStyle));
  ui->applyButton->setStyleSheet(QString::fromLatin1(kAudioButtonStyle));
  ui->_outputsScrollAreaWidgetContents->layout()->addItem(
      new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  ui->_inputsScrollAreaWidgetContents->layout()->addItem(
      new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  ui->_audioDeviceComboBox->view()->setAlternatingRowColors(true);
  ui->combobox_samplerate->view()->setAlternatingRowColors(true);

  connect(ui->_monoOutputsCheckBox, &QCheckBox::stateChanged, this,
          &settings_audio::onCheckbox_mono_outputs_changed);
  connect(ui->_monoInputsCheckBox, &QCheckBox::stateChanged, this,
          &settings_audio::onCheckbox_mono_inputs_changed);
  connect(ui->_audioDeviceComboBox, &QComboBox::currentIndexChanged, this,
          &settings_audio::onCombobox_audio_device_changed);
  connect(ui->combobox_samplerate, &QComboBox::currentIndexChanged, this,
          &settings_audio::onCombobox_samplerate_changed);
  connect(ui->_latencyHorizontalSlider, &QSlider::valueChanged, this,
          &settings_audio::onCombobox_latency_changed);
  connect(ui->_addOutputsPushButton, &QPushButton::pressed, this,
          &settings_audio::onAdd_audio_outputs_element);
  connect(ui->_addInputsPushButton, &QPushButton::pressed, this,
          &settings_audio::onAdd_audio_inputs_element);
  connect(ui->applyButton, &QPushButton::pressed, this, &settings_audio::onApply_audio_settings);
  connect(ui->_showControlPanelPushButton, &QPushButton::pressed, this,
          &settings_audio::onShow_control_panel);

  ui->_latencyHorizontalSlider->setEnabled(false);
  // Shown once a listing found no device to offer.
  ui->noDeviceLabel->setText(
      tr("No sound device was found. Connect a sound card, or start a JACK server, then open "
         "this page again."));
  ui->noDeviceLabel->hide();
  ui->applyButton->hide();
  ui->latencyLabel->hide();
  ui->latencyWidget->hide();
  // Linux has no driver control panel.
  ui->_showControlPanelPushButton->hide();

  // The stored device before the routing's reading replaces it with the
  // one it found.
  const QString storedBefore = store().value(Settings_Audio, kDefaultOutput);
  resetElements();
  if (reading == Reading::Now) {
    finishReading(listDevices().read, storedBefore);
    return;
  }
  // Listing the devices asks every sound system, a JACK server with a
  // client of its own: seconds on a loaded machine, which the thread that
  // builds the window does not wait for.
  m_lister.start([this, storedBefore] {
    const QVector<AudioElement> read = listDevices().read;
    QMetaObject::invokeMethod(
        this, [this, read, storedBefore] { finishReading(read, storedBefore); },
        Qt::QueuedConnection);
  });
}

// The rows are children of their areas and go with the page; a reading or
// listing still running is waited for (its answer is then dropped with the
// page).
settings_audio::~settings_audio() { m_lister.waitForDone(); }

void settings_audio::finishReading(const QVector<AudioElement>& read, const QString& storedBefore) {
  // The reading published the current device's rate. A page the settings
  // window showed meanwhile read the routing itself.
  if (!m_loaded)
    for (const AudioElement& e : read) elements.append(QSharedPointer<AudioElement>::create(e));
  preselectMakerOutput(storedBefore);
  if (!m_loaded) fillSamplerates(app_settings::published()->output_samplerate);
  connect(&SamplerateChanger::instance(), &SamplerateChanger::samplerateChanged, this,
          &settings_audio::onSamplerateChanged);
  m_routingRead = true;
  emit routingRead();
}

QVector<AudioElement> settings_audio::editedElements() const {
  QVector<AudioElement> values;
  values.reserve(elements.size());
  for (const auto& e : elements) values.append(*e);
  return values;
}

bool settings_audio::isMakerHardwarePresent(const QString& ids) {
  midi::MidiController* hub = midi::MidiController::instance();
  hub->scanDevices();
  const QList<midi::MidiDeviceInfo> present = hub->getMidiDevices();
  for (const QString& pair : ids.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QStringList parts = pair.split(QLatin1Char(':'));
    if (parts.size() != 2) continue;
    bool vendorOk = false;
    bool productOk = false;
    const uint vendor = parts[0].toUInt(&vendorOk, 16);
    const uint product = parts[1].toUInt(&productOk, 16);
    if (!vendorOk || !productOk) continue;
    for (const midi::MidiDeviceInfo& device : present) {
      if (device.id.vendorId == vendor && device.id.productId == product) return true;
    }
  }
  return false;
}

void settings_audio::preselectMakerOutput(const QString& storedBefore) {
  QMutexLocker lock(&AudioRouting::mutex());
  const AudioRouting::DeviceList outputs = AudioRouting::outputDevices();
  if (outputs.isEmpty()) return;
  // A device the user chose and that is present stays chosen.
  const QStringList parts = storedBefore.split(QLatin1Char(';'));
  if (!storedBefore.isEmpty() && parts.size() > 1) {
    const QString savedId = beforeBackslash(parts[1]);
    for (const auto& d : outputs) {
      if (d->name == parts[0] || (!savedId.isEmpty() && beforeBackslash(d->id) == savedId)) return;
    }
  }
  if (!isMakerHardwarePresent(QString::fromLatin1(kMakerIds))) return;
  int chosen = 0;
  bool done = false;
  for (int i = 0; i < outputs.size() && !done; ++i) {
    for (const QString& model :
         QString::fromLatin1(kMakerModels).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      if (outputs[i]->name.contains(model)) {
        chosen = i;
        if (outputs[i]->type == 1) {
          done = true;
          break;
        }
      }
    }
  }
  store().setValue(Settings_Audio, kDefaultOutput, storedDevice(*outputs[chosen]));
}

void settings_audio::releaseRow(AudioElementWidget* row) {
  if (QLayout* layout = row->parentWidget()->layout()) layout->removeWidget(row);
  row->hide();
  row->bind(nullptr);
  spareRows.append(row);
}

void settings_audio::releaseRows() {
  for (AudioElementWidget* row : std::as_const(rows)) releaseRow(row);
  rows.clear();
}

void settings_audio::resetElements() {
  releaseRows();
  elements.clear();
  elements.reserve(AudioRouting::kMaxElements);
}

settings_audio::Listing settings_audio::listDevices() {
  Listing listing;
  // No other listing or open between the reading and what it chose.
  QMutexLocker lock(&AudioRouting::deviceMutex());
  // The reading chooses the current device and publishes its rate, which
  // the page then edits (asking a device costs a JACK client each time).
  AudioRouting::readRouting(listing.read, false);
  listing.hasDevice = bool(currentDevice());
  listing.rate = app_settings::published()->output_samplerate;
  return listing;
}

void settings_audio::refresh() { showListing(listDevices()); }

// Choosing a device and listing them ask every sound system, and wait while
// the engine opens its devices: the page waits for neither.
void settings_audio::relist(std::function<void()> first) {
  m_listing = true;
  setEnabled(false);
  m_lister.start([this, first = std::move(first)] {
    if (first) {
      QMutexLocker lock(&AudioRouting::mutex());
      first();
    }
    QMetaObject::invokeMethod(
        this, [this, listing = listDevices()] { relisted(listing); }, Qt::QueuedConnection);
  });
}

void settings_audio::relisted(const Listing& listing) {
  if (m_listAgain) {
    m_listing = m_listAgain = false;
    open_settings();
    return;
  }
  showListing(listing);
  m_listing = false;
  setEnabled(true);
  emit devices_listed();
}

void settings_audio::showListing(const Listing& listing) {
  m_loaded = true;
  resetElements();
  QMutexLocker lock(&AudioRouting::mutex());
  if (listing.hasDevice) samplerate = listing.rate;
  fillDeviceList();
  fillSamplerates(samplerate);
  for (const AudioElement& e : listing.read) {
    updating = true;
    (e.device->input ? ui->_monoInputsCheckBox : ui->_monoOutputsCheckBox)->setChecked(e.mono);
    updating = false;
    appendElement(e);
  }
  if (!elements.isEmpty())
    ui->_showControlPanelPushButton->setEnabled(elements.first()->device->type == 1);
  updateAddButtons();
}

void settings_audio::fillDeviceList() {
  QMutexLocker lock(&AudioRouting::mutex());
  updating = true;
  ui->_audioDeviceComboBox->clear();
  const AudioRouting::DeviceList outputs = AudioRouting::outputDevices();
  const int current = AudioRouting::currentOutput();
  for (int i = 0; i < outputs.size(); ++i) {
    const auto& d = outputs[i];
    if (d->type != 0 && d->type != 1) continue;
    ui->_audioDeviceComboBox->addItem(QIcon(), deviceText(*d, d->displayName),
                                      QVariant::fromValue(d));
    if (i == current)
      ui->_audioDeviceComboBox->setCurrentIndex(ui->_audioDeviceComboBox->count() - 1);
  }
  // An empty list, rate and routing say nothing by themselves.
  ui->noDeviceLabel->setVisible(ui->_audioDeviceComboBox->count() == 0);
}

void settings_audio::fillSamplerates(int rate) {
  QMutexLocker lock(&AudioRouting::mutex());
  updating = true;
  if (const auto device = currentDevice()) {
    ui->combobox_samplerate->clear();
    if (device->type == 1) {
      // A server accepts its own rate only.
      for (int candidate : kServerRates) {
        if (candidate != rate) continue;
        ui->combobox_samplerate->addItem(QString::number(candidate) + tr(" Hz"), candidate);
        if (candidate == rate)
          ui->combobox_samplerate->setCurrentIndex(ui->combobox_samplerate->count() - 1);
      }
    } else {
      ui->combobox_samplerate->addItem(QString::number(rate) + tr(" Hz"), rate);
    }
    if (device->latency > 0 && rate > 0) {
      const int ms = int(double(device->latency) / double(rate) * 1000.0 + 0.5);
      ui->_currentLatencyLabel->setText(QString::number(ms) + tr(" ms"));
      ui->_latencyHorizontalSlider->setValue(ms);
    } else {
      ui->_currentLatencyLabel->clear();
    }
  }
  updating = false;
}

void settings_audio::addRow(const QSharedPointer<AudioElement>& element) {
  QWidget* area = element->device->input ? ui->_inputsScrollAreaWidgetContents
                                         : ui->_outputsScrollAreaWidgetContents;
  // A row of the same area that waits is bound to the record: making a
  // hundred rows anew takes far longer than refilling their boxes.
  AudioElementWidget* row = nullptr;
  for (int i = 0; i < spareRows.size() && !row; ++i) {
    if (spareRows[i]->parentWidget() == area) row = spareRows.takeAt(i);
  }
  if (row) {
    row->bind(element);
    row->show();
  } else {
    // Made inside its area: a row moved there afterwards would be polished
    // a second time under the area's style.
    row = new AudioElementWidget(elements, element, area);
    connect(row, &AudioElementWidget::signal_delete_audio_element_widget, this,
            &settings_audio::onRemove_audio_element);
    connect(row, &AudioElementWidget::recordEdited, this, &settings_audio::updateAddButtons);
  }
  rows.append(row);
  // Before the closing stretch: the rows stack from the top.
  auto* rowsLayout = static_cast<QBoxLayout*>(area->layout());
  rowsLayout->insertWidget(rowsLayout->count() - 1, row);
}

void settings_audio::prepare_page() {
  if (m_loaded || !rows.isEmpty() || !spareRows.isEmpty()) return;
  QTimer::singleShot(1, this, [this] { prepareRow(0); });
}

// One row per event, the next one queued: the program plays meanwhile, and
// its views are not held up for the time of all rows. An opening stops it;
// the rows made by then serve that opening.
void settings_audio::prepareRow(int index) {
  if (m_loaded || index >= elements.size() || spareRows.size() != index) return;
  const QSharedPointer<AudioElement>& element = elements[index];
  if (!element || !element->device) return;
  QWidget* area = element->device->input ? ui->_inputsScrollAreaWidgetContents
                                         : ui->_outputsScrollAreaWidgetContents;
  auto* row = new AudioElementWidget(elements, nullptr, area);
  connect(row, &AudioElementWidget::signal_delete_audio_element_widget, this,
          &settings_audio::onRemove_audio_element);
  connect(row, &AudioElementWidget::recordEdited, this, &settings_audio::updateAddButtons);
  row->hide();
  row->ensurePolished();
  spareRows.append(row);
  // A timer, not a posted call, so the event loop comes round in between.
  QTimer::singleShot(1, this, [this, index] { prepareRow(index + 1); });
}

void settings_audio::appendElement(const AudioElement& element) {
  if (elements.size() >= AudioRouting::kMaxElements) return;
  elements.append(QSharedPointer<AudioElement>::create(element));
  addRow(elements.last());
  updateAddButtons();
}

// A button that would add nothing new is off: no device listed, none with
// the channels a row needs (a pair, or one channel with "Mono"), or every
// such pair or channel already carries a row.
void settings_audio::updateAddButtons() {
  const bool room = elements.size() < AudioRouting::kMaxElements;
  ui->_addOutputsPushButton->setEnabled(room && chosenOutput());
  ui->_addInputsPushButton->setEnabled(room && chosenInput());
}

QSharedPointer<AudioDevice> settings_audio::chosenOutput() const {
  const auto d = ui->_audioDeviceComboBox->currentData().value<QSharedPointer<AudioDevice>>();
  if (!d) return {};
  QMutexLocker lock(&AudioRouting::mutex());
  const bool mono = ui->_monoOutputsCheckBox->isChecked();
  return freeChannel(elements, *d, mono) >= 0 ? d : QSharedPointer<AudioDevice>();
}

QSharedPointer<AudioDevice> settings_audio::chosenInput() const {
  const auto d = ui->_audioDeviceComboBox->currentData().value<QSharedPointer<AudioDevice>>();
  if (!d) return {};
  QMutexLocker lock(&AudioRouting::mutex());
  const auto input = inputOf(*d);
  const bool mono = ui->_monoInputsCheckBox->isChecked();
  return input && freeChannel(elements, *input, mono) >= 0 ? input : QSharedPointer<AudioDevice>();
}

void settings_audio::load_settings() {
  m_loaded = true;
  refresh();
  savedElements = editedElements();
  savedSamplerate = samplerate;
}

void settings_audio::open_settings() {
  if (m_listing) {
    m_listAgain = true;
    return;
  }
  m_listing = true;
  setEnabled(false);
  m_lister.start([this] {
    // Queued to the page: a page deleted before it runs drops it, and the
    // page's destructor waits for this thread. There it waits for a timer:
    // a listing that comes back as the window opens would otherwise be
    // shown in the same pass of posted events as the window's first frame,
    // which paints all of the main window under it.
    QMetaObject::invokeMethod(
        this,
        [this, listing = listDevices()] {
          QTimer::singleShot(kShowListingMs, this, [this, listing] { listed(listing); });
        },
        Qt::QueuedConnection);
  });
}

void settings_audio::listed(const Listing& listing) {
  if (m_listAgain) {
    m_listing = m_listAgain = false;
    open_settings();
    return;
  }
  showListing(listing);
  savedElements = editedElements();
  savedSamplerate = samplerate;
  m_listing = false;
  setEnabled(true);
  emit devices_listed();
}

void settings_audio::save_settings() {}

bool settings_audio::apply_settings() {
  // Nothing can have been edited while the controls wait for the list.
  if (m_listing) return true;
  if (elements.isEmpty()) {
    // A routing left empty plays on the system's default output. Finding it
    // asks the sound systems: on the worker, the controls off meanwhile;
    // the page applies once it answers.
    m_listing = true;
    setEnabled(false);
    m_lister.start([this] {
      QVector<AudioElement> found(1);
      {
        QMutexLocker lock(&AudioRouting::mutex());
        found.first().device->useDefaultOutput();
      }
      QMetaObject::invokeMethod(
          this, [this, found] { defaultOutputFound(found.first()); }, Qt::QueuedConnection);
    });
    return true;
  }
  const QVector<AudioElement> edited = editedElements();
  // A routing shown unchanged still opens its device where the engine has
  // it closed: a device found since the last open (a card plugged in, a
  // JACK server started), or one whose open failed; and reopens the outputs
  // after a drop of their real-time priority was said (the notice sends the
  // DJ here: the reopen gives the threads their priority back).
  if (edited == savedElements && samplerate == savedSamplerate && currentOutputOpen() &&
      !AudioRouting::realtimeDropSaid())
    return true;
  const int rate = samplerate;
  {
    QMutexLocker lock(&AudioRouting::mutex());
    AudioRouting::writeRouting(edited);
  }
  // Probing a server's rate opens a client of its own: on the worker.
  m_lister.start([rate] {
    QMutexLocker lock(&AudioRouting::deviceMutex());
    if (const auto device = currentDevice()) device->probeSampleRate(rate);
  });
  app_settings::update([rate](published_settings& s) {
    s.output_samplerate = rate;
    s.output_latency = 0;
  });
  store().setValue(Settings_Audio, kOutputRate, QString::number(samplerate));
  emit settings_audio_changed();
  savedElements = edited;
  savedSamplerate = samplerate;
  return true;
}

void settings_audio::defaultOutputFound(const AudioElement& e) {
  m_listing = false;
  setEnabled(true);
  // Rows added meanwhile cannot be: the controls were off.
  if (elements.isEmpty()) {
    appendElement(e);
    updating = true;
    ui->_monoOutputsCheckBox->setChecked(e.mono);
    updating = false;
    apply_settings();
  }
  if (m_listAgain) {
    m_listAgain = false;
    open_settings();
  }
}

void settings_audio::cancel_settings() {
  // The rows are bound again to the records in force, so that none stays
  // bound to a record of the dropped edits.
  resetElements();
  for (const AudioElement& e : std::as_const(savedElements)) appendElement(e);
  samplerate = savedSamplerate;
}

void settings_audio::default_settings() {}

void settings_audio::onCombobox_audio_device_changed(int index) {
  if (index < 0 || updating) return;
  const auto chosen =
      ui->_audioDeviceComboBox->itemData(index).value<QSharedPointer<AudioDevice>>();
  if (!chosen) return;
  relist([chosen] {
    const AudioRouting::DeviceList outputs = AudioRouting::outputDevices();
    for (int i = 0; i < outputs.size(); ++i) {
      if (outputs[i]->name == chosen->name && outputs[i]->id == chosen->id)
        AudioRouting::setCurrentOutput(i);
    }
    if (const auto device = currentDevice())
      store().setValue(Settings_Audio, kDefaultOutput, storedDevice(*device));
    // The next reading builds the new device's default routing.
    store().setValue(Settings_Audio, kElementCount, QString());
  });
}

void settings_audio::onCombobox_samplerate_changed(int index) {
  if (index < 0 || updating) return;
  samplerate = ui->combobox_samplerate->itemData(index).toInt();
}

void settings_audio::onCombobox_latency_changed(int) {}

void settings_audio::onCheckbox_mono_outputs_changed(int state) {
  if (updating) return;
  if (state == Qt::Checked)
    splitMono(false);
  else
    mergeMono(false);
}

void settings_audio::onCheckbox_mono_inputs_changed(int state) {
  if (updating) return;
  if (state == Qt::Checked)
    splitMono(true);
  else
    mergeMono(true);
}

void settings_audio::splitMono(bool inputs) {
  QVector<AudioElement> split;
  {
    QMutexLocker lock(&AudioRouting::mutex());
    for (const auto& r : std::as_const(elements)) {
      if (r->device->input != inputs) {
        split.append(*r);
        continue;
      }
      AudioElement left = *r;
      left.mono = true;
      left.mono_type = 0;
      split.append(left);
      // The right channel only where the device has it.
      if (r->channel + 1 < channelCount(*r->device)) {
        AudioElement right = left;
        right.mono_type = 1;
        right.channel = r->channel + 1;
        split.append(right);
      }
    }
  }
  resetElements();
  for (const AudioElement& e : std::as_const(split)) appendElement(e);
  updateAddButtons();
}

void settings_audio::mergeMono(bool inputs) {
  QVector<AudioElement> merged;
  {
    QMutexLocker lock(&AudioRouting::mutex());
    QVector<AudioElement> rest = editedElements();
    while (!rest.isEmpty()) {
      AudioElement f = rest.takeFirst();
      if (f.device->input != inputs) {
        merged.append(f);
        continue;
      }
      int partner = -1;
      for (int i = 0; i < rest.size() && partner < 0; ++i) {
        const AudioElement& p = rest[i];
        if (p.device->input != inputs || p.type != f.type ||
            p.device->name.compare(f.device->name, Qt::CaseInsensitive) != 0)
          continue;
        const bool pairs =
            f.channel % 2 == 0 ? p.channel == f.channel + 1 : f.channel == p.channel + 1;
        if (pairs) partner = i;
      }
      AudioElement pair = f;
      pair.mono = false;
      if (partner >= 0) {
        pair.channel = std::min(f.channel, rest[partner].channel);
        rest.removeAt(partner);
      } else {
        // A lone channel becomes the pair that holds it, where the device
        // has that pair.
        pair.channel = f.channel - f.channel % 2;
        if (pair.channel < 0 || pair.channel + 1 >= channelCount(*f.device)) continue;
      }
      merged.append(pair);
    }
  }
  resetElements();
  if (merged.isEmpty()) {
    onAdd_audio_outputs_element();
  } else {
    for (const AudioElement& e : std::as_const(merged)) appendElement(e);
  }
  updateAddButtons();
}

void settings_audio::onAdd_audio_outputs_element() {
  const auto d = chosenOutput();
  if (!d) return;
  AudioElement e;
  e.mono = ui->_monoOutputsCheckBox->isChecked();
  e.device = d;  // the row binds the record to the listed device
  {
    QMutexLocker lock(&AudioRouting::mutex());
    e.channel = freeChannel(elements, *d, e.mono);
  }
  appendElement(e);
}

void settings_audio::onAdd_audio_inputs_element() {
  const auto input = chosenInput();
  if (!input) return;
  AudioElement e;
  e.type = 2;
  e.mono = ui->_monoInputsCheckBox->isChecked();
  e.device = input;
  {
    QMutexLocker lock(&AudioRouting::mutex());
    e.channel = freeChannel(elements, *input, e.mono);
  }
  appendElement(e);
}

void settings_audio::onRemove_audio_element(AudioElementWidget* row) {
  if (!rows.removeOne(row)) return;
  elements.removeOne(row->element());
  // The row waits for reuse (it is inside its own button's signal).
  releaseRow(row);
  updateAddButtons();
}

void settings_audio::onApply_audio_settings() {
  apply_settings();
  // A listing under way shows the routing as applied already.
  if (!m_listing) relist({});
}

// Linux has no driver control panel; the button stays hidden.
void settings_audio::onShow_control_panel() {}

void settings_audio::lockForeground() {}

void settings_audio::onSamplerateChanged(int rate) {
  if (updating) return;
  const int at = ui->combobox_samplerate->findData(rate);
  if (at >= 0) {
    updating = true;
    ui->combobox_samplerate->setCurrentIndex(at);
    updating = false;
    if (rate == app_settings::published()->output_samplerate) return;
    samplerate = rate;
  }
  apply_settings();
}

}  // namespace dj::audio
