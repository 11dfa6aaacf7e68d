#pragma once

// The machine's load averages (/proc/loadavg), printed beside a benchmark's
// figures: on a busy machine part of a wall-clock figure is the machine's,
// and a figure means little without the load it was taken at.
//
//   dj::bench::printMachineLoad("start of the run");
//   state.counters["load_1min"] = dj::bench::machineLoad().oneMinute;

#include <cstdio>
#include <string>

namespace dj::bench {

struct MachineLoad {
  double oneMinute = -1;  // -1 when /proc/loadavg cannot be read
  double fiveMinutes = -1;
  double fifteenMinutes = -1;
  int running = -1;  // runnable threads at the moment of reading
  int threads = -1;  // every thread on the machine
};

inline MachineLoad machineLoad() {
  MachineLoad load;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    MachineLoad read;
    if (std::fscanf(file, "%lf %lf %lf %d/%d", &read.oneMinute, &read.fiveMinutes,
                    &read.fifteenMinutes, &read.running, &read.threads) == 5)
      load = read;
    std::fclose(file);
  }
  return load;
}

// "load 41.20 38.75 30.02 (12/612 runnable)", or "load unknown".
inline std::string describeLoad(const MachineLoad& load) {
  if (load.oneMinute < 0) return "load unknown";
  char text[96];
  std::snprintf(text, sizeof text, "load %.2f %.2f %.2f (%d/%d runnable)", load.oneMinute,
                load.fiveMinutes, load.fifteenMinutes, load.running, load.threads);
  return text;
}

inline std::string describeLoad() { return describeLoad(machineLoad()); }

// One line on stderr: "machine load at <when>: load 41.20 38.75 30.02 ...".
inline void printMachineLoad(const char* when) {
  std::fprintf(stderr, "machine load at %s: %s\n", when, describeLoad().c_str());
}

}  // namespace dj::bench
