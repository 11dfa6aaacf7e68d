#include "audio/deck/arrangerdeck.h"

namespace dj::audio {

ArrangerDeck::ArrangerDeck(QObject* parent) : QThread(parent) {}

ArrangerDeck::~ArrangerDeck() = default;

bool ArrangerDeck::init(int, uint32_t, int) { return false; }

void ArrangerDeck::plugToMixer() {}

void ArrangerDeck::unplugFromMixer() {}

void ArrangerDeck::start() {}

void ArrangerDeck::stop() {}

void ArrangerDeck::receiveBeatFromTrack(long long, double) {}

}  // namespace dj::audio
