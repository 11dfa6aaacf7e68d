/*
 * Shows one audio routing record as a row of combo boxes and writes the user's choices back into
 * it. The boxes are refilled from the record by refresh(); a choice goes the other way, through a
 * slot that stores it, refreshes the row and emits recordEdited. Before touching the record, the
 * code looks it up again in the page's list, so a row whose record was removed stops writing. The
 * updating flag separates the two directions: while a box is being filled, its change signals are
 * ignored. Device data is read under the routing mutex.
 */
#include "settings/audioelementwidget.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QMetaType>
#include <QMutexLocker>

#include "audio/engine/audiorouting.h"

namespace dj::audio {

namespace {

constexpr const char* kDeleteStyle =
    "QPushButton {border-image:url(:/sampler/remove_normal_settings.png) 0 2 0 2; border-top: "
    "0px transparent;border-left: 2px transparent; border-bottom: 0px "
    "transparent;border-right: 2px transparent; border-radius:26px;}QPushButton:normal "
    "{border-image:url(:/sampler/remove_normal_settings.png);}QPushButton:hover "
    "{border-image:url(:/sampler/remove_over_settings.png);}QPushButton:pressed "
    "{border-image:url(:/sampler/remove_pressed_settings.png);}QPushButton::menu-indicator"
    "{background: transparent;}"
    "QPushButton { height:26; width: 26;}";

// The static initialiser makes the registration run once, however many rows are created. The
// second call adds "AudioDevice" as a further name for the shared pointer type.
void registerDeviceTypes() {
  static const bool once = [] {
    qRegisterMetaType<QSharedPointer<AudioDevice>>();
    qRegisterMetaType<QSharedPointer<AudioDevice>>("AudioDevice");
    return true;
  }();
  (void)once;
}

}  // namespace

void AlternatingComboBox::showPopup() {
  view()->setAlternatingRowColors(true);
  QComboBox::showPopup();
}

AudioElementWidget::AudioElementWidget(const AudioElementList& elements,
                                       QSharedPointer<AudioElement> element, QWidget* parent)
    : QWidget(parent),
      m_elements(elements),
      m_element(std::move(element)),
      // Made as children at once: each is polished once, under the row's
      // final style.
      comboType(this),
      comboMonoType(this),
      comboSoundcard(this),
      comboChannel(this),
      btnDelete(this) {
  registerDeviceTypes();
  comboType.setObjectName("comboType");
  comboMonoType.setObjectName("comboMonoType");
  comboSoundcard.setObjectName("comboSoundcard");
  comboChannel.setObjectName("comboChannel");
  btnDelete.setObjectName("btnDelete");

  btnDelete.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  btnDelete.setStyleSheet(QString::fromLatin1(kDeleteStyle));

  connect(&btnDelete, &QPushButton::clicked, this, &AudioElementWidget::on_btnDelete);
  connect(&comboType, &QComboBox::currentIndexChanged, this,
          &AudioElementWidget::on_comboType_changed);
  connect(&comboMonoType, &QComboBox::currentIndexChanged, this,
          &AudioElementWidget::on_comboMonoType_changed);
  connect(&comboSoundcard, &QComboBox::currentIndexChanged, this,
          &AudioElementWidget::on_comboSoundcard_changed);
  connect(&comboChannel, &QComboBox::currentIndexChanged, this,
          &AudioElementWidget::on_comboChannel_changed);

  comboType.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  comboMonoType.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  comboChannel.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  comboSoundcard.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  comboType.setMinimumWidth(100);
  comboMonoType.setMinimumWidth(50);
  comboChannel.setMinimumWidth(100);

  // The slots are already connected here, so filling relies on the updating flag to keep these
  // first selections from being taken for user edits.
  fillType();
  fillMonoType();
  fillSoundcard();
  fillChannel();

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(&comboType, 0);
  layout->addWidget(&comboMonoType, 0);
  layout->addWidget(&comboSoundcard, 0);
  // Hidden but still filled: fillSoundcard() also ties the record to a device of the current list,
  // which fillChannel() depends on.
  comboSoundcard.hide();
  layout->addWidget(&comboChannel, 0);
  layout->addWidget(&btnDelete, 0);

  refresh();
}

// The boxes and the button are members: the layout gives them back before
// they are destroyed.
AudioElementWidget::~AudioElementWidget() { delete layout(); }

void AudioElementWidget::bind(QSharedPointer<AudioElement> element) {
  m_element = std::move(element);
  if (m_element) refresh();
}

// Compares pointers, not contents, so an equal copy of the record in the list does not count. The
// raw pointer stays valid while m_element holds its share; callers fetch it anew instead of
// keeping it.
AudioElement* AudioElementWidget::record() const {
  if (!m_element) return nullptr;
  for (const auto& e : m_elements) {
    if (e == m_element) return e.get();
  }
  return nullptr;
}

// The device box must come before the channel box: fillSoundcard() may replace the record's
// device, and fillChannel() takes the channel count from it.
void AudioElementWidget::refresh() {
  if (const AudioElement* e = record()) comboMonoType.setVisible(e->mono);
  fillType();
  fillMonoType();
  fillSoundcard();
  fillChannel();
}

void AudioElementWidget::fillType() {
  // clear(), addItem() and setCurrentIndex() can all emit currentIndexChanged. Without the flag
  // the slot would store a half-filled box's entry and call refresh() again, which would ask for
  // the routing mutex while it is still held here.
  updating = true;
  comboType.clear();
  if (AudioElement* e = record()) {
    QMutexLocker lock(&AudioRouting::mutex());
    // Input records can only feed a deck, so their list starts at Deck A. Positions therefore
    // differ from the stored types: type 3 is entry 3 for an output but entry 1 for an input,
    // which is why the entry is found by its data.
    if (!e->device->input) {
      comboType.addItem(QIcon(), tr("Master"), 0);
      comboType.addItem(QIcon(), tr("Headphones"), 1);
    }
    comboType.addItem(QIcon(), tr("Deck A"), 2);
    comboType.addItem(QIcon(), tr("Deck B"), 3);
    const int at = comboType.findData(e->type);
    comboType.setCurrentIndex(at >= 0 ? at : 0);
  }
  updating = false;
}

void AudioElementWidget::fillMonoType() {
  updating = true;
  comboMonoType.clear();
  // The data of each entry equals its position, and the selection below relies on that by using
  // mono_type as an index. Keep the two in step when adding or reordering entries.
  comboMonoType.addItem(QIcon(), tr("left"), 0);
  comboMonoType.addItem(QIcon(), tr("right"), 1);
  comboMonoType.addItem(QIcon(), tr("mono"), 2);
  // A stored type outside the three leaves no entry current.
  if (const AudioElement* e = record()) comboMonoType.setCurrentIndex(e->mono_type);
  updating = false;
}

void AudioElementWidget::fillSoundcard() {
  updating = true;
  comboSoundcard.clear();
  if (AudioElement* e = record()) {
    QMutexLocker lock(&AudioRouting::mutex());
    const bool input = e->device->input;
    // The list must match the record's direction, since the names shown and the channel counts
    // used later depend on it.
    const AudioRouting::DeviceList devices =
        input ? AudioRouting::inputDevices() : AudioRouting::outputDevices();
    // Devices of a type other than 0 or 1 are left out. Each entry keeps a shared pointer to its
    // device, so the device outlives a change of the routing's lists while the box offers it.
    for (const auto& d : devices) {
      const QString name = input ? d->name : d->displayName;
      if (d->type == 0)
        comboSoundcard.addItem(QIcon(), name, QVariant::fromValue(d));
      else if (d->type == 1)
        comboSoundcard.addItem(QIcon(), tr("%1 (JACK)").arg(name), QVariant::fromValue(d));
    }
    // The same device by name (without case) and type; of several such,
    // the one with the record's id.
    int found = -1;
    for (int i = 0; i < comboSoundcard.count(); ++i) {
      const auto d = comboSoundcard.itemData(i).value<QSharedPointer<AudioDevice>>();
      if (d->name.compare(e->device->name, Qt::CaseInsensitive) != 0 || d->type != e->device->type)
        continue;
      // Remembers the first match and goes on looking. With two devices "USB Audio" of ids 4 and 9
      // and a record with id 9, the first is noted, then replaced by the second; with id 7 the
      // first stays.
      if (found < 0) found = i;
      if (d->id == e->device->id) {
        found = i;
        break;
      }
    }
    // Without a match the record moves to the first device offered. If no device is offered, it
    // keeps the one it had.
    if (found < 0 && comboSoundcard.count() > 0) found = 0;
    if (found >= 0) {
      comboSoundcard.setCurrentIndex(found);
      // Done even when the same device was found, so that the record points to the object from the
      // current list, with its present channel counts.
      e->device = comboSoundcard.itemData(found).value<QSharedPointer<AudioDevice>>();
    }
  }
  updating = false;
}

void AudioElementWidget::fillChannel() {
  updating = true;
  comboChannel.clear();
  if (AudioElement* e = record()) {
    QMutexLocker lock(&AudioRouting::mutex());
    const bool input = e->device->input;
    // Entry data is the zero-based first channel, while the labels count from 1. With 5 output
    // channels, mono offers 0 to 4; stereo offers "Outputs 1&2" as 0 and "Outputs 3&4" as 2, and
    // the fifth channel has no partner.
    const int n = input ? e->device->inputChannels : e->device->outputChannels;
    if (e->mono) {
      for (int i = 0; i < n; ++i)
        comboChannel.addItem(QIcon(), (input ? tr("Input %1") : tr("Output %1")).arg(i + 1), i);
    } else {
      // Only pairs whose both channels exist: the engine refuses the rest.
      for (int i = 0; i + 1 < n; i += 2)
        comboChannel.addItem(
            QIcon(), (input ? tr("Inputs %1&%2") : tr("Outputs %1&%2")).arg(i + 1).arg(i + 2), i);
    }
    // A stored channel may no longer be on offer, for instance 3 after a switch from mono to
    // pairs. The first entry is then selected and also written to the record, so that box and
    // record agree. With no entries the stored channel is kept.
    const int at = comboChannel.findData(e->channel);
    if (at >= 0) {
      comboChannel.setCurrentIndex(at);
    } else if (comboChannel.count() > 0) {
      comboChannel.setCurrentIndex(0);
      e->channel = comboChannel.itemData(0).toInt();
    }
  }
  updating = false;
}

void AudioElementWidget::on_comboType_changed(int index) {
  // Clearing a box reports index -1, and filling it reports entries nobody chose; neither may
  // reach the record.
  if (index < 0 || updating) return;
  if (AudioElement* e = record()) e->type = comboType.itemData(index).toInt();
  refresh();
  // Emitted after refresh(), so a listener sees the record with its corrections made. Nothing is
  // emitted when the record has left the list, as nothing was stored.
  if (record()) emit recordEdited();
}

void AudioElementWidget::on_comboMonoType_changed(int index) {
  if (index < 0 || updating) return;
  if (AudioElement* e = record()) e->mono_type = comboMonoType.itemData(index).toInt();
  refresh();
  if (record()) emit recordEdited();
}

void AudioElementWidget::on_comboSoundcard_changed(int index) {
  if (index < 0 || updating) return;
  if (AudioElement* e = record())
    e->device = comboSoundcard.itemData(index).value<QSharedPointer<AudioDevice>>();
  // The new device may have fewer channels: a record on channel 6 moved to a stereo device gets
  // channel 0 here, before the edit is announced.
  refresh();
  if (record()) emit recordEdited();
}

void AudioElementWidget::on_comboChannel_changed(int index) {
  if (index < 0 || updating) return;
  if (AudioElement* e = record()) e->channel = comboChannel.itemData(index).toInt();
  refresh();
  if (record()) emit recordEdited();
}

// Only announces the wish and passes the row itself; neither the record nor the widget is removed
// here.
void AudioElementWidget::on_btnDelete() { emit signal_delete_audio_element_widget(this); }

}  // namespace dj::audio
