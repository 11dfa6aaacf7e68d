#include "controllers/midicontroller.h"

namespace dj::midi {

namespace {
MidiController* g_instance = nullptr;
}  // namespace

MidiController* MidiController::instance() {
  if (!g_instance) g_instance = new MidiController();
  return g_instance;
}

void MidiController::deleteInstance() {
  MidiController* hub = g_instance;
  g_instance = nullptr;
  delete hub;
}

MidiController::MidiController() : QObject(nullptr) {}

MidiController::~MidiController() = default;

// No controller is opened yet.
void MidiController::init() {}

void MidiController::received_audio_property_changed(AUDIOEnum, int, QVariant) {}

void MidiController::receive_audio_visuals_changed(AUDIOEnum, int, QVariant) {}

}  // namespace dj::midi
