// The engine's outputs and inputs: opened from the audio routing, closed
// and reopened when the audio settings change.

#include <QMutexLocker>

#include "app/appsettings.h"
#include "audio/engine/audiodevice.h"
#include "audio/engine/audiomixer.h"
#include "audio/engine/audiorouting.h"
#include "audio/engine/basscontrol.h"
#include "audio/engine/bassmicstream.h"
#include "audio/engine/devicelayer.h"
#include "audio/engine/jackrank.h"
#include "audio/records/deck.h"
#include "platform/sound/soundapi.h"
#include "platform/system/threadscheduling.h"

namespace dj::audio {

namespace {

constexpr int kExternalSource = 3;  // a deck's source mode: its external input

// One device: the same record, or records of the same name and kind.
bool sameDevice(const QSharedPointer<AudioDevice>& a, const QSharedPointer<AudioDevice>& b) {
  if (a == b) return true;
  return a && b && a->name == b->name && a->type == b->type;
}

}  // namespace

void BassControl::applyOutputsSettings() {
  // The start opens the outputs with the settings as they are at its end.
  if (m_starting) {
    m_outputsChangedWhileStarting = true;
    return;
  }
  CloseMixers();
  OpenMixers(app_settings::published()->output_samplerate, false);
  setMasterVolume(getMasterVolume());
}

void BassControl::OpenMixers(int sampleRate) { OpenMixers(sampleRate, false); }

void BassControl::OpenMixers(int sampleRate, bool useDefaultRouting) {
  if (!openOutputs(sampleRate, useDefaultRouting)) return;
  for (Deck* deck : m_decks) {
    if (deck) deck->openDeckMixer(sampleRate);
  }
  connectOutputs(sampleRate);
}

bool BassControl::openOutputs(int sampleRate, bool useDefaultRouting) {
  m_sampleRate = sampleRate;
  const snd_core_api* core = snd::api().core;
  if (!core) {
    // Without the sound layer no device is known and no deck can build its
    // mixer: the engine runs without outputs.
    sendNoOutputError(0);
    return false;
  }
  // Decoding streams need a device even when no output opens.
  core->init(SND_DEVICE_NULL, static_cast<uint32_t>(sampleRate), 0);

  // The opens below ask the device layer, which the audio page's worker
  // asks too; the page's own records are not touched: the engine opens
  // copies, so the page never waits for an open.
  QMutexLocker deviceLock(&AudioRouting::deviceMutex());
  QVector<AudioElement> read;
  const UIDJError routing = AudioRouting::readRouting(read, useDefaultRouting);
  m_outputsConfig = AudioRouting::withOwnDevices(read);
  {
    for (const AudioElement& entry : std::as_const(m_outputsConfig)) {
      if (!entry.device || entry.device->input) continue;
      // An output on the same channels of the same device plays into the
      // mixer already there.
      AudioMixer* sharing = nullptr;
      for (AudioMixer* open : m_outputs) {
        const AudioElement& e = open->entry();
        if (e.mono == entry.mono && e.mono_type == entry.mono_type && e.channel == entry.channel &&
            sameDevice(e.device, entry.device))
          sharing = open;
      }
      auto* output = new AudioMixer(entry);
      connect(output, &AudioMixer::mixer_property_changed, this, &BassControl::recieved_error);
      if (output->init(sampleRate, sharing ? sharing->stream() : 0, &m_masterVolumeGain))
        m_outputs.push_back(output);
      else
        delete output;
    }
  }

  if (m_outputs.empty() && !useDefaultRouting) {
    deviceLock.unlock();
    return openOutputs(sampleRate, true);
  }
  // What the audio page's Apply compares its chosen device with.
  const AudioDevice* opened = m_outputs.empty() ? nullptr : m_outputs.front()->entry().device.data();
  AudioRouting::setOpenOutput(opened);
  m_outputsOnJack = opened && opened->type == 1;  // a JACK server
  if (const ExtraOutputs& extra = extraOutputs()) extra(sampleRate, m_outputs);
  if (routing.code == 0) sendNoOutputError(routing.code);
  if (!m_outputs.empty()) sendUserError(DJERROR_AUDIO_DEVICE, 0, 9, QString(), 10, 0);
  return true;
}

void BassControl::connectOutputs(int sampleRate) {
  if (!m_outputs.empty()) {
    for (Deck* deck : m_decks) {
      if (deck) deck->reconnectOutputs();
    }
    AudioMixer* master = nullptr;
    for (AudioMixer* output : m_outputs) {
      if (output->outputType() == 0) {
        master = output;
        break;
      }
    }
    m_recorder.setSource(master);
    if (!master) {
      sendUserError(DJERROR_FILE, 0, 8,
                    tr("No master channel present in audio settings. Master recording will not "
                       "be available."),
                    95, 0);
    }
    emit send_audio_property_changed(
        AUDIO_RECORDER_STATE, 0,
        QVariant::fromValue(AudioRecord{QString(), m_recorder.isThreadRunning() ? 1 : 0}));
    sendAllSamplesLists();
    updateHeadphoneLevels();
  }

  {
    // The inputs' opens ask the device layer, as the outputs' did.
    QMutexLocker deviceLock(&AudioRouting::deviceMutex());
    for (const AudioElement& entry : std::as_const(m_outputsConfig)) {
      if (!entry.device || !entry.device->input) continue;
      auto* input =
          new BassMicStream(entry.type, entry.mono, entry.mono_type, entry.device, entry.channel);
      if (entry.type == 0) {
        input->setOutputs(&m_outputs);
      } else if (entry.type == 2 || entry.type == 3) {
        // The deck plays the input as its external source.
        Deck* deck = m_decks[size_t(entry.type - 2)];
        if (deck) input->setTargetMixer(deck->mixerHandle());
      }
      connect(input, &BassMicStream::mic_property_changed, this,
              &BassControl::recieved_audio_property_changed);
      connect(input, &BassMicStream::mic_error, this, &BassControl::recieved_error);
      if (input->open(sampleRate)) {
        input->start();
        m_inputs.push_back(input);
      } else {
        delete input;
      }
    }
  }

  for (int i = 0; i < kDeckCount; ++i) {
    if (m_decks[i]) setInputsRunning(i, m_decks[i]->getSourceMode() == kExternalSource);
  }

  if (!m_inputs.empty()) {
    const float volume = m_inputs.front()->getDeviceVolume();
    if (volume != -1.0f) m_params[MicrophoneVolume].current = volume;
    setMicVolume(static_cast<float>(m_params[MicrophoneVolume].current));
  }
}

void BassControl::sendNoOutputError(int code) {
  sendUserError(DJERROR_AUDIO_DEVICE, 0, code,
                tr("No sound output: no device could be opened. Choose one in Settings > audio."),
                10, 0);
}

void BassControl::reportSilentPlay() {
  if (!m_lostOutputAlert.isEmpty()) {
    sendUserError(DJERROR_AUDIO_DEVICE, 0, 0, m_lostOutputAlert, 10, 0);
    return;
  }
  if (!m_outputs.empty()) return;
  sendUserError(DJERROR_AUDIO_DEVICE, 0, 0,
                tr("Nothing can be heard: no sound output is open. Choose one in Settings > audio."),
                10, 0);
}

void BassControl::CloseMixers() {
  // The threads that play the outputs go with them (a JACK server's own
  // with its client), and those of the outputs opened next are placed
  // anew: a drop from then on is theirs, and said again. One the tick has
  // not said yet is said first.
  reportDroppedRealtime();
  m_realtimeDropsBefore = platform::realtimeThreadsDropped();
  m_droppedRealtimeSaid = false;
  AudioRouting::setRealtimeDropSaid(false);
  // Without the sound layer nothing was opened.
  if (!snd::api().core) return;
  for (Deck* deck : m_decks) {
    if (deck) deck->suspendForOutputClose();
  }
  m_recorder.detachSource();
  sendAllSamplesLists();
  for (AudioMixer* output : m_outputs) delete output;
  m_outputs.clear();
  for (BassMicStream* input : m_inputs) delete input;
  m_inputs.clear();
  AudioRouting::setOpenOutput(nullptr);
  m_outputsOnJack = false;
  m_outputsFrozen = false;
  m_lostOutputAlert.clear();
  m_lostOutputWhat.clear();
}

// A JACK server went away by itself (it crashed, or was stopped by someone
// else): the threads leave its ranks (the tick's rerank follows), the dead
// connection is closed before the server can come back, and outputs that
// played on it no longer count as open, so the audio page's Ok opens the
// server again once it is back, as it opens a device found since the
// start. The loss is said at once; the close waits for a cycle still
// inside the client to leave it, asked on every tick (nothing to do while
// no server was lost).
//
// A server that stops answering without going away (the machine stalled,
// the server restarts its card after a resume) is waited out for a while:
// a stall of a second or two ends no recording and pauses no deck. One
// that lasts is said as a loss, and taken back by itself once the server
// gives cycles again; a frozen server that goes away after all is said as
// gone.
void BassControl::forgetLostServer() {
  const snd_lowlatency_api* ll = snd::api().lowlatency;
  if (!ll) return;
  followJackServerGone(*ll);
  if (ll->releaseLost) ll->releaseLost();
  if (m_outputsFrozen) {
    if (!ll->isStarted()) {
      m_outputsFrozen = false;
      reportLostOutput(outputDeviceName(), LostOutput::Server);
    } else if (!ll->isFrozen()) {
      takeBackFrozenServer();
    }
    return;
  }
  if (!m_outputsOnJack) return;
  if (ll->isStarted()) {
    if (!ll->isFrozen()) return;
    m_outputsFrozen = true;
    m_outputsOnJack = false;
    AudioRouting::setOpenOutput(nullptr);
    reportLostOutput(outputDeviceName(), LostOutput::FrozenServer);
    return;
  }
  m_outputsOnJack = false;
  AudioRouting::setOpenOutput(nullptr);
  reportLostOutput(outputDeviceName(), LostOutput::Server);
}

QString BassControl::outputDeviceName() const {
  const AudioDevice* device =
      m_outputs.empty() ? nullptr : m_outputs.front()->entry().device.data();
  return device ? device->name : QString();
}

// The decks paused at the freeze stay paused: the DJ starts them again,
// rather than have them burst in when the server wakes.
void BassControl::takeBackFrozenServer() {
  m_outputsFrozen = false;
  m_outputsOnJack = true;
  AudioRouting::setOpenOutput(m_outputs.empty() ? nullptr
                                                : m_outputs.front()->entry().device.data());
  if (const snd_lowlatency_api* ll = snd::api().lowlatency) followJackServer(*ll);
  qInfo("The JACK server \"%s\" answers again: the sound is back.",
        qPrintable(outputDeviceName()));
  m_lostOutputAlert.clear();
  m_lostOutputWhat.clear();
  sendUserError(DJERROR_AUDIO_DEVICE, 0, 9, QString(), 10, 0);
}

// A card an output played on stopped by itself (unplugged, or its driver
// failed). Said once; the outputs no longer count as open, so the audio
// page's Ok opens the card again once it is back. The dead device stays
// open until then: closing it is what the Ok does.
void BassControl::forgetLostCard() {
  if (!m_lostOutputAlert.isEmpty()) return;  // said already
  DeviceLayer& layer = DeviceLayer::current();
  for (AudioMixer* output : m_outputs) {
    const AudioDevice* device = output->entry().device.data();
    if (!device || device->type != 0 || device->input || device->index < 1) continue;
    if (!layer.outputEnded(device->index)) continue;
    AudioRouting::setOpenOutput(nullptr);
    reportLostOutput(device->name, LostOutput::Card);
    return;
  }
}

// Nothing plays any more, so no deck shows it does: the clock would stand
// under a lit play button. They are paused where they were, as the DJ's own
// pause would, and start again from there once the sound is back; the DJ
// restarts them rather than have them burst in on the Ok that reopens the
// outputs.
void BassControl::reportLostOutput(const QString& deviceName, LostOutput lost) {
  bool paused = false;
  for (Deck* deck : m_decks) {
    if (!deck || !deck->isPlaying()) continue;
    playStopAction(UI_pause, deck);
    paused = true;
  }
  // What went, and what the DJ does about it.
  QString what;
  switch (lost) {
    case LostOutput::Server:
      what = tr("the JACK server \"%1\" stopped. Start it again, then press Ok in Settings > "
                "audio.")
                 .arg(deviceName);
      break;
    case LostOutput::FrozenServer:
      what = tr("the JACK server \"%1\" stopped answering. The sound comes back by itself once "
                "it runs again.")
                 .arg(deviceName);
      break;
    case LostOutput::Card:
      what = tr("the sound device \"%1\" went away. Plug it in again, then press Ok in Settings "
                "> audio.")
                 .arg(deviceName);
      break;
  }
  m_lostOutputAlert = tr("No sound: %1").arg(what);
  m_lostOutputWhat = what;
  QString notice = tr("Sound lost: %1").arg(what);
  if (paused) notice += QLatin1Char(' ') + tr("The decks that played are paused where they were.");
  const QString recording = recordingEndedWithLostOutput();
  if (!recording.isEmpty()) notice += QLatin1Char(' ') + recording;
  qWarning("%s", qPrintable(notice));
  sendUserError(DJERROR_NOTICE, 0, 8, notice, 90, 0);
  sendUserError(DJERROR_AUDIO_DEVICE, 0, 0, m_lostOutputAlert, 10, 0);
  endRecordingWithLostOutput();
}

}  // namespace dj::audio
