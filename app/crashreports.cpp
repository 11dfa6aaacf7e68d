/*
 * Packs pending crash reports into zip archives at a later start. pack_crash_reports reads a
 * pending file, asks freeArchivePath for a name and calls packReport, which builds a text log and
 * stores it with the settings, the mappings and the raw report through Archive. The log mixes two
 * sources: section, field and kiloBytes parse what crash_filter wrote, while the system name,
 * processor and file hashes are taken at packing time. A packed pending file is deleted only after
 * its archive closed without error, so a failure leaves it for another try.
 */
#include "app/crashreports.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <optional>

#include "app/fileoperations.h"

namespace dj {

namespace {

// A report bigger than this is cut: the start must not stall on it.
constexpr qint64 kMaxPendingBytes = 16 * 1024 * 1024;

const char kVersion[] = "2.0.84";

// The raw copy of one file in the report, from its "--- path" line to the
// next such line.
QByteArray section(const QByteArray& report, const QByteArray& path) {
  const QByteArray header = "--- " + path + "\n";
  // A header counts only at the start of the report or of a line. In the second case start is the
  // newline before it, which the search from start + 1 below skips to reach the header's own end.
  qsizetype start = report.startsWith(header) ? 0 : report.indexOf("\n" + header);
  if (start < 0) return {};
  start = report.indexOf('\n', start + 1) + 1;
  const qsizetype end = report.indexOf("\n--- /", start);
  return report.mid(start, end < 0 ? -1 : end - start + 1);
}

// The text after "key:" on the line that starts with it; null when absent.
QByteArray field(const QByteArray& text, const QByteArray& key) {
  const QByteArray prefix = key + ":";
  for (const QByteArray& line : text.split('\n')) {
    // The first match wins. "VmRSS:   5120 kB" with the key VmRSS gives "5120 kB".
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
  }
  return {};
}

// A "<number> kB" value of /proc/self/status or /proc/meminfo, in kB.
std::optional<quint64> kiloBytes(const QByteArray& text, const QByteArray& key) {
  const QByteArray value = field(text, key);
  if (value.isNull()) return std::nullopt;
  bool ok = false;
  // "5120 kB" becomes 5120; text that is not a number gives no value instead of 0.
  const quint64 number = value.split(' ').value(0).toULongLong(&ok);
  return ok ? std::optional<quint64>(number) : std::nullopt;
}

QByteArray osName() {
  QFile file(QStringLiteral("/etc/os-release"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray name;
  for (const QByteArray& line : file.read(65536).split('\n')) {
    if (!line.startsWith("PRETTY_NAME=")) continue;
    name = line.mid(12).trimmed();
    // Strips one matching pair of quotes. The size test keeps a lone quote from counting as both
    // ends.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
        name.back() == name.front())
      name = name.mid(1, name.size() - 2);
  }
  return name;
}

QByteArray cpuName() {
  QFile file(QStringLiteral("/proc/cpuinfo"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // /proc files report no size: read until the end.
  const QByteArray text = file.readAll();
  for (const QByteArray& line : text.split('\n')) {
    // The line repeats for each core, so the first is enough. Where cpuinfo has no such line the
    // name stays empty.
    if (line.startsWith("model name")) return line.mid(line.indexOf(':') + 1).trimmed();
  }
  return {};
}

QByteArray architectureText(const QByteArray& machine, long cores) {
  const QByteArray count = QByteArray::number(static_cast<qlonglong>(cores));
  if (machine == "x86_64" || machine == "aarch64") return " 64 bit with " + count + " cores(s)\n";
  if (machine.startsWith('i') && machine.endsWith("86")) return " 32 bit " + count + " core(s)\n";
  if (machine.startsWith("arm")) return " 32 bit " + count + " core(s)\n";
  return "Processor Architecture Unknown\n";
}

// The machine lines: taken when both the process's memory counters (from
// the report) and the system's name can be read.
QByteArray machineLines(const QByteArray& report) {
  const QByteArray status = section(report, "/proc/self/status");
  const std::optional<quint64> rss = kiloBytes(status, "VmRSS");
  const std::optional<quint64> peak = kiloBytes(status, "VmHWM");
  utsname system{};
  if (!rss || !peak || ::uname(&system) != 0) return {};

  QByteArray out = "OS Version: " + osName() + " v" + QByteArray(system.release) + " " +
                   QByteArray(system.version) + "\n";
  out += "CPU Type: " + cpuName() + " " +
         architectureText(QByteArray(system.machine), ::sysconf(_SC_NPROCESSORS_ONLN));
  out += "Working Set At Crash Time: " + QByteArray::number(*rss * 1024) +
         " bytes\nPeak Working Set Lifetime: " + QByteArray::number(*peak * 1024) + " bytes\n";

  // These are the figures at the crash. Unlike the two counters above, a missing one is logged as
  // 0 and does not drop the lines.
  const QByteArray memory = section(report, "/proc/meminfo");
  const quint64 total = kiloBytes(memory, "MemTotal").value_or(0);
  const quint64 available = kiloBytes(memory, "MemAvailable").value_or(0);
  const quint64 swapTotal = kiloBytes(memory, "SwapTotal").value_or(0);
  const quint64 swapFree = kiloBytes(memory, "SwapFree").value_or(0);
  const quint64 commitLimit = kiloBytes(memory, "CommitLimit").value_or(0);
  const quint64 committed = kiloBytes(memory, "Committed_AS").value_or(0);
  // The guards avoid a division by zero and an unsigned wrap. Example: 16000000 total and 4000000
  // available give 12000000 * 100 / 16000000 = 75.
  const quint64 load = total > 0 && available <= total ? (total - available) * 100 / total : 0;
  const auto number = [](quint64 value) { return QByteArray::number(value); };
  out += "There is  " + number(load) + " percent of memory in use.\n";
  out += "There are " + number(total) + " total KB of physical memory.\n";
  out += "There are " + number(available) + " free  KB of physical memory.\n";
  out += "There are " + number(swapTotal) + " total KB of paging file.\n";
  out += "There are " + number(swapFree) + " free  KB of paging file.\n";
  out += "There are " + number(commitLimit) + " total KB of virtual memory.\n";
  // Linux can commit more than the limit when overcommitting; the unsigned difference would then
  // wrap to a huge number, so 0 is logged.
  out += "There are " + number(commitLimit > committed ? commitLimit - committed : 0) +
         " free  KB of virtual memory.\n";
  return out;
}

QByteArray signalLine(const QByteArray& report) {
  // The handler writes these first.
  const QByteArray head = report.left(4096);
  // field splits its whole input into lines, so the short head spares splitting the entire report.
  const QByteArray signal = field(head, "Signal");
  if (signal.isEmpty()) return "No signal information\n";
  return "Signal: " + signal + ", code " + field(head, "Code") + ", address " +
         field(head, "Address") + "\n";
}

QByteArray hashLine(const QString& path) {
  return path.toUtf8() + "   MD5 HASH: " + common::file_md5(path).toLatin1() + "\n";
}

// The program's own files: the executable and its share folder.
QByteArray hashLines(const QString& executable, const QString& shareFolder) {
  QByteArray out;
  if (!executable.isEmpty()) out += hashLine(QFileInfo(executable).absoluteFilePath());
  if (shareFolder.isEmpty()) return out;
  QStringList files;
  QDirIterator walk(shareFolder, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) files << walk.next();
  // The directory walk has no fixed order; sorting makes the lists of two logs comparable line by
  // line.
  files.sort();
  for (const QString& file : files) out += hashLine(QFileInfo(file).absoluteFilePath());
  return out;
}

// Hidden and system entries count as content; a missing folder lists nothing and so counts as
// empty.
bool isEmptyFolder(const QString& path) {
  return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The mappings worth sending: regular files named *.xml, no links, no
// folders, nothing that cannot be read.
QList<QFileInfo> mappingFiles(const QString& folder) {
  QList<QFileInfo> files;
  const QFileInfoList listed =
      QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
  for (const QFileInfo& file : listed) {
    // The suffix test is case sensitive: "a.XML" is left out.
    if (file.fileName().endsWith(QLatin1String(".xml")) && file.isFile() && !file.isSymLink())
      files << file;
  }
  return files;
}

// Writes one zip archive. m_ok starts true and stays false after the first failed entry, so
// packReport can ignore the result of each add and ask close() once at the end.
class Archive {
 public:
  explicit Archive(const QString& path) : m_zip(path) { m_zip.setUtf8Enabled(true); }
  bool open() { return m_zip.open(QuaZip::mdCreate); }
  bool add(const QString& name, const QByteArray& data) {
    QuaZipFile entry(&m_zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name))) return m_ok = false;
    if (entry.write(data) != data.size()) m_ok = false;
    entry.close();
    // Closing flushes the entry's remaining compressed data, so an error may show only now.
    if (entry.getZipError() != ZIP_OK) m_ok = false;
    return m_ok;
  }
  // Files that cannot be read are left out.
  void addFile(const QString& name, const QString& path) {
    QFile file(path);
    // m_ok stays untouched: a missing config.xml does not spoil the archive.
    if (!file.open(QIODevice::ReadOnly)) return;
    add(name, file.readAll());
  }
  bool close() {
    m_zip.close();
    // The zip directory is written by the close, so its error has to be read afterwards.
    return m_ok && m_zip.getZipError() == ZIP_OK;
  }

 private:
  QuaZip m_zip;
  bool m_ok = true;
};

QString freeArchivePath(const QDir& folder) {
  for (int number = 1;; ++number) {
    const QString path = folder.filePath(QStringLiteral("crash_data%1.zip").arg(number));
    // exists() follows links and is false for a dangling one, so the link itself is tested too.
    // With crash_data1.zip and crash_data3.zip present the result is number 2.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) return path;
  }
}

// One pending report into one archive; false leaves no archive behind.
bool packReport(const QDir& folder, const QByteArray& report, const QString& archivePath,
                const QString& executable, const QString& shareFolder) {
  const QString keyboard = folder.filePath(QStringLiteral("keyboard"));
  const QString midi = folder.filePath(QStringLiteral("midi"));

  QByteArray log = machineLines(report);
  if (isEmptyFolder(keyboard)) log += "Keyboard Directory Empty \n";
  if (isEmptyFolder(midi)) log += "Midi Directory Empty\n";
  log += QByteArray("Version: ") + kVersion + " \n";
  log += signalLine(report);
  log += "\n\n";
  log += hashLines(executable, shareFolder);

  Archive archive(archivePath);
  if (!archive.open()) return false;
  archive.addFile(QStringLiteral("config.xml"), folder.filePath(QStringLiteral("config.xml")));
  for (const QFileInfo& file : mappingFiles(keyboard))
    archive.addFile("keyboard/" + file.fileName(), file.filePath());
  for (const QFileInfo& file : mappingFiles(midi))
    archive.addFile("midi/" + file.fileName(), file.filePath());
  archive.add(QStringLiteral("crash_log.txt"), log);
  archive.add(QStringLiteral("crash_stack.txt"), report);
  if (archive.close()) return true;
  // A half-written archive would otherwise stay and take up a number.
  QFile::remove(archivePath);
  return false;
}

}  // namespace

QStringList pack_crash_reports(const QString& dataFolder, const QString& executable,
                               const QString& shareFolder) {
  QStringList written;
  const QDir folder(dataFolder);
  // The wildcard below also lets through names such as crash_pending-x.txt; this pattern demands
  // digits and captures the process id.
  static const QRegularExpression kPendingName(QStringLiteral("^crash_pending-(\\d+)\\.txt$"));
  const QFileInfoList pending = folder.entryInfoList({QStringLiteral("crash_pending-*.txt")},
                                                     QDir::Files | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo& file : pending) {
    const QRegularExpressionMatch match = kPendingName.match(file.fileName());
    // This process's own file is its live report.
    if (!match.hasMatch() || match.captured(1).toLongLong() == ::getpid()) continue;
    if (file.size() == 0) {
      QFile::remove(file.filePath());
      continue;
    }
    QFile in(file.filePath());
    if (!in.open(QIODevice::ReadOnly)) continue;
    const QByteArray report = in.read(kMaxPendingBytes);
    in.close();
    // Looked up per report, since the archive of the previous one has taken its number.
    const QString archive = freeArchivePath(folder);
    if (!packReport(folder, report, archive, executable, shareFolder)) continue;
    written << archive;
    // This comes last: if the process ends before it, the report is packed again at the next start
    // and not lost.
    QFile::remove(file.filePath());
  }
  return written;
}

}  // namespace dj
