#pragma once

#include <QVariant>
#include <optional>
#include <span>
#include <vector>

#include "controllers/mappingrecords.h"

namespace dj::midi {

// What an engine state value does to a bound light: on, off, or nothing
// (no value: the light keeps its state). A rule may also change the
// binding's own copy (the loop length binding follows the loop).
using OutputRule = std::optional<bool> (*)(MidiBinding& binding, int channel,
                                           const QVariant& value);

// One row of a state table: the state values and the actions it applies to
// (no actions: every action), and its rule.
struct OutputRow {
  std::vector<int> states;
  std::vector<int> actions;
  OutputRule rule;
};

// The deck's own state (the binding's channel).
std::span<const OutputRow> deckStateRows();
// Sampler, effect, loop and sync state (the binding's channel, or any
// channel for the sampler actions).
std::span<const OutputRow> unitStateRows();
// Mixer state, whatever the channel.
std::span<const OutputRow> mixerStateRows();

// Whether the unit table applies to this binding for a state on channel.
bool unitRowsApply(const MidiBinding& binding, int channel);

}  // namespace dj::midi
