#pragma once

// What a library file on disk is, found without writing to it, and the
// notices kept beside one. The library's opening and its rescue of a
// damaged, read-only or refused file look here before touching the file;
// nothing here changes a library file.
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>

namespace dj::dbase {

// Whether the file is an SQLite database by its header, or empty; a file
// that cannot be read counts as one (its opening says why).
bool isLibraryFileOrEmpty(const QString& path);
// Whether this process may write the file and make its journal files
// beside it; nothing is written to find out.
bool isWritable(const QString& path);
// Runs read(query) on a connection that only reads the file at path,
// leaving no journal behind that was not there (purpose names the
// connection).
void readWithoutWriting(const QString& path, const char* purpose,
                        const std::function<void(QSqlQuery&)>& read);
// A value of the key/value table of the file at path; empty where it has
// none or cannot be read.
QString storedAdminValue(const QString& path, const QString& key);
QString storedVersion(const QString& path);

// A writable copy's key naming the file it was copied from, and a new
// library's naming the file it was started in place of, as that file was
// then: a library a run made and did not get named in the settings is
// known again by it, and only while the file has not changed since.
inline constexpr char kCopyOfKey[] = "COPY_OF";
inline constexpr char kStartedForKey[] = "STARTED_FOR";
// The file as it is now: its path, size and change time.
QString fileIdentity(const QString& original);

// The journal files SQLite may keep beside a library file, by suffix.
inline constexpr const char* kJournals[] = {"-wal", "-shm", "-journal"};

// The notices kept beside the library file at library ("<library>.notice"),
// one a line; writing none removes the file.
QStringList keptNoticesOf(const QString& library);
void keepNoticesOf(const QString& library, const QStringList& notices);

// What a read-only look at a file finds in it.
struct FileLook {
  bool schemaRead = false;  // its list of tables could be read
  bool hasAdmin = false;    // and holds the library's admin table
  bool checked = false;     // SQLite's quick check passed (when asked)
};

// The quick check reads the whole file: asked only where its answer counts.
enum class QuickCheck { Skip, Run };

FileLook lookAt(const QString& path, QuickCheck check);
// Whether the file is no library at all (not a regular file, unreadable,
// empty, not SQLite, or another program's database), as opposed to a
// library, sound or damaged.
bool isNoLibraryAtAll(const QString& path);

}  // namespace dj::dbase
