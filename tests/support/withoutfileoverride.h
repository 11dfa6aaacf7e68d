#pragma once

// File modes do not bind a process that runs as root: its capabilities let
// it read and write past them. For the lifetime of this object the calling
// thread does without those capabilities (they leave its effective set and
// stay permitted, so they come back afterwards), and a file or folder made
// read-only is read-only to it, as to a normal user. Threads started
// meanwhile inherit the smaller set. For a normal user nothing changes.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dj::test {

class WithoutFileOverride {
 public:
  WithoutFileOverride() { setOverride(false); }
  ~WithoutFileOverride() { setOverride(true); }
  WithoutFileOverride(const WithoutFileOverride&) = delete;
  WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

 private:
  static void setOverride(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    constexpr unsigned kBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective =
        on ? data[0].effective | (data[0].permitted & kBits) : data[0].effective & ~kBits;
    ::syscall(SYS_capset, &header, data);
  }
};

}  // namespace dj::test
