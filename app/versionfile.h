#pragma once

#include <QByteArray>
#include <QString>

namespace dj::common {

// The version file's one line: "<anything> <version> <package path>
// [sha256:<hex>]", words apart by any white space.
struct version_file {
  QString version;
  QString packagePath;  // the words after the version; empty when none
  QByteArray sha256;    // lower-case hex; empty when none is published
};
// False when the text holds fewer than two words.
bool parseVersionFile(const QByteArray& text, version_file* out);
// Compares two versions part by part as decimal numbers of any length:
// whether theirs is newer than mine; ok is false when a part is not a
// number.
bool isNewerVersion(const QString& mine, const QString& theirs, bool* ok);

}  // namespace dj::common
