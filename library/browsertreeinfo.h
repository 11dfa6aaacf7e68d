#pragma once

#include <QDateTime>
#include <QFileInfoList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

namespace dj::dbase {

// One folder listing for the browser tree: the entries of `path`, or the
// drive roots for the pseudo-paths "Drives" and "Drives2".
struct BrowserTreeInfo {
  QString path;            // as requested
  QFileInfoList entries;
  QDateTime lastModified;  // of `path`; invalid for the pseudo-paths and missing folders
};

using BrowserTreeInfoPtr = QSharedPointer<BrowserTreeInfo>;

}  // namespace dj::dbase

Q_DECLARE_METATYPE(dj::dbase::BrowserTreeInfoPtr)
