// The update check's answer, the version file from the update server: its
// words and the version comparison the check makes with them.

#include <QByteArray>
#include <QStringList>

#include "app/versionfile.h"
#include "fuzz/fuzzhome.h"

using dj::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dj::fuzz::startApplication();
  const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
  dj::common::version_file file;
  if (!dj::common::parseVersionFile(text, &file)) return 0;
  check(!file.version.isEmpty(), "an empty version");
  // The words are apart by ASCII white space; other spaces (U+0085, U+2028)
  // stay in a word and make it no number.
  for (const QChar c : file.version)
    check(c.unicode() > 0x7f || !c.isSpace(), "ASCII white space in the version");
  check(file.sha256.isEmpty() || (file.sha256.size() == 64 && file.sha256 == file.sha256.toLower()),
        "a checksum that is not 64 lower-case digits");
  check(file.packagePath == file.packagePath.trimmed(), "a package path not trimmed");

  // Against itself and a few of ours: never newer than itself, and two
  // versions are never each newer than the other.
  for (const QString& mine : {QStringLiteral("1.0"), QStringLiteral("0"), file.version}) {
    bool ok = false;
    const bool newer = dj::common::isNewerVersion(mine, file.version, &ok);
    bool back = false;
    const bool older = dj::common::isNewerVersion(file.version, mine, &back);
    check(ok == back, "a version that is a number one way and not the other");
    // A version of no parts at all counts as newer, than itself too.
    const bool noParts = file.version.split('.', Qt::SkipEmptyParts).isEmpty();
    if (mine == file.version)
      check(!newer || !ok || noParts, "a version newer than itself");
    else
      check(!(ok && newer && older), "two versions each newer than the other");
  }
  return 0;
}
