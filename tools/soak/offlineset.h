#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace dj::tools {

// The soak's set rendered offline through the engine's real mixing road
// (the decks, their effect banks with the sweeps, EQ and pass filter, the
// headphones split on the null device beside the master) on one thread, a
// period of 128 frames at 48 kHz per mix, each mix timed by the thread's processor
// clock. The figures do not depend on the machine's load the way the live
// soak's do, and what was under way in the worst mixes is known: the
// stretchers' work, a restart's steps, the actions of the last moments,
// the page faults.
class OfflineSet {
 public:
  static constexpr int kPeriodFrames = 128;
  static constexpr int kRate = 48000;

  struct Mix {
    int64_t frame = 0;
    int64_t cpuNanos = 0;
    long minorFaults = 0;
    uint32_t pieces = 0;       // pieces of input the stretchers took
    uint32_t warmUpSteps = 0;  // restart steps the stretchers took
    int lastChange = -1;       // index into changes(): the latest before it
    int effectOn = -1;         // index into changes(): the effect switched on, if one is
  };
  struct Change {
    int64_t frame = 0;
    QString what;  // the actions of one step, a load or a rebuild
  };

  // Renders `seconds` of the set `runs` times with its tracks and the
  // output file in `folder` (the home, its plug-in linked, the sound layer
  // bound). The renders are alike frame for frame, so each mix's figures
  // are the least of its renders': what the machine adds (another thread
  // on the core, a stolen slice of a virtual processor) only ever adds.
  // The master output is kept in `output` when given. False with error().
  bool run(const QString& folder, double seconds, int runs = 1, const QString& output = {});
  QString error() const { return m_error; }
  int sampleRate() const { return m_rate; }
  const std::vector<Mix>& mixes() const { return m_mixes; }
  const std::vector<Change>& changes() const { return m_changes; }

  // The distribution and the `worst` longest mixes, as text.
  QString report(int worst) const;

 private:
  bool renderOnce(const QString& folder, double seconds, const QString& output);

  QString m_error;
  int m_rate = 0;
  std::vector<Mix> m_mixes;
  std::vector<Change> m_changes;
};

}  // namespace dj::tools
