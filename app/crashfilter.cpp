/*
 * Records a fatal signal into a file that was opened while the process was still healthy.
 * open_crash_report publishes the descriptor in g_fd, crash_filter picks it up and formats
 * everything through small write-based helpers, and close_crash_report takes the descriptor back
 * and deletes the file. While g_fd is -1 the filter returns without writing, so opening has to
 * come first. g_writing is set by the first crash and not cleared again, which limits a process to
 * one report.
 */
#include "app/crashfilter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace dj {

namespace {

// The writers below run inside the signal handler: only async-signal-safe
// calls, no allocation, no locks, no Qt.

std::atomic<int> g_fd{-1};
std::atomic<bool> g_writing{false};
QString g_path;  // touched only outside the handler

// Loops because write may accept only part of the data. An interrupted call is repeated; on
// another error the rest is dropped, as the handler has nowhere to report it.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

// Digits come out lowest first and are then copied in reverse. Both buffers fit 32 digits, enough
// for 64 bits in base 10 (20 digits) or 16 (16 digits) but not in base 2; minDigits must stay
// within 32 too. Example: 255 with base 16 and minDigits 16 gives 0x00000000000000ff.
void writeUnsigned(int fd, std::uint64_t value, unsigned base, int minDigits) {
  char digits[32];
  int count = 0;
  do {
    const unsigned digit = static_cast<unsigned>(value % base);
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value != 0 || count < minDigits);
  char text[34];
  int length = 0;
  if (base == 16) {
    text[length++] = '0';
    text[length++] = 'x';
  }
  while (count > 0) text[length++] = digits[--count];
  writeAll(fd, text, static_cast<std::size_t>(length));
}

void writeDecimal(int fd, long long value) {
  if (value < 0) {
    writeText(fd, "-");
    // Negating the lowest long long directly would overflow, so one is added before and after: -5
    // becomes -(-4) = 4, then 5.
    writeUnsigned(fd, static_cast<std::uint64_t>(-(value + 1)) + 1, 10, 1);
  } else {
    writeUnsigned(fd, static_cast<std::uint64_t>(value), 10, 1);
  }
}

void writeHex(int fd, std::uint64_t value) { writeUnsigned(fd, value, 16, 16); }

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGSYS:
      return "SIGSYS";
    default:
      return "signal";
  }
}

// Raw copy of a small system file.
void copyFile(int fd, const char* path) {
  // section() in crashreports.cpp finds the copy by this exact line, so both must change together.
  writeText(fd, "--- ");
  writeText(fd, path);
  writeText(fd, "\n");
  const int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    writeText(fd, "(unreadable)\n");
    return;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    writeAll(fd, buffer, static_cast<std::size_t>(got));
  }
  ::close(in);
}

void writeRegisters(int fd, const void* context) {
  writeText(fd, "Registers:\n");
  if (!context) {
    writeText(fd, "(no context)\n");
    return;
  }
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  static const struct {
    const char* name;
    int index;
  } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX},
                    {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                    {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
                    {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                    {"r15", REG_R15}, {"efl", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
  for (const auto& reg : kRegisters) {
    writeText(fd, reg.name);
    writeText(fd, " ");
    writeHex(fd, static_cast<std::uint64_t>(uc->uc_mcontext.gregs[reg.index]));
    writeText(fd, "\n");
  }
#elif defined(__aarch64__)
  for (int n = 0; n < 31; ++n) {
    writeText(fd, "x");
    writeDecimal(fd, n);
    writeText(fd, " ");
    writeHex(fd, uc->uc_mcontext.regs[n]);
    writeText(fd, "\n");
  }
  writeText(fd, "sp ");
  writeHex(fd, uc->uc_mcontext.sp);
  writeText(fd, "\npc ");
  writeHex(fd, uc->uc_mcontext.pc);
  writeText(fd, "\n");
#else
  (void)uc;
  writeText(fd, "(not recorded on this processor)\n");
#endif
}

}  // namespace

bool open_crash_report(const QString& folder) {
  close_crash_report();
  const QString path =
      QDir(folder).filePath(QStringLiteral("crash_pending-%1.txt").arg(::getpid()));
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The first walk loads the unwinder; inside the handler it must already be
  // there, since loading a library allocates.
  void* frames[4];
  backtrace(frames, 4);
  // The path is stored before the descriptor, since crash_report_path reads g_path once g_fd is
  // set.
  g_path = path;
  g_fd.store(fd);
  return true;
}

void close_crash_report() {
  // The exchange makes a second call find -1, and a crash from here on records nothing.
  const int fd = g_fd.exchange(-1);
  if (fd < 0) return;
  ::close(fd);
  QFile::remove(g_path);
  g_path.clear();
}

QString crash_report_path() { return g_fd.load() >= 0 ? g_path : QString(); }

long crash_filter(int signal, siginfo_t* info, void* context) {
  const int fd = g_fd.load();
  if (fd < 0) return 0;
  // One report: a second thread that crashes meanwhile waits for the first
  // report to end the process.
  if (g_writing.exchange(true)) {
    for (;;) ::pause();
  }
  const int savedErrno = errno;

  // signalLine in crashreports.cpp reads the labels Signal, Code and Address back from the start
  // of a line, so each needs its own line.
  writeText(fd, "Signal: ");
  writeText(fd, signalName(signal));
  writeText(fd, " (");
  writeDecimal(fd, signal);
  writeText(fd, ")\nCode: ");
  writeDecimal(fd, info ? info->si_code : 0);
  writeText(fd, "\nAddress: ");
  writeHex(fd, info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
  writeText(fd, "\nThread: ");
  writeDecimal(fd, static_cast<long long>(::syscall(SYS_gettid)));
  writeText(fd, "\n");
  writeRegisters(fd, context);

  writeText(fd, "Stack:\n");
  void* frames[128];
  const int depth = backtrace(frames, 128);
  // Writes straight to the descriptor; backtrace_symbols would allocate its result.
  backtrace_symbols_fd(frames, depth, fd);

  // The maps give the load addresses needed to match stack addresses to libraries; status and
  // meminfo supply the memory figures for the log.
  copyFile(fd, "/proc/self/maps");
  copyFile(fd, "/proc/self/status");
  copyFile(fd, "/proc/meminfo");
  ::fsync(fd);

  errno = savedErrno;
  return 0;
}

}  // namespace dj
