/*
 * Checks how a shared library carried as a Qt resource is written to a folder under the user's
 * runtime location, loaded from there and removed again with its object. The helpers rebuild the
 * expected folder and file path independently and read the disk directly, so the tests judge the
 * actual files and not just what the object reports. They cover immediate and later loading, reuse
 * of an existing copy, and folders or files that were tampered with beforehand.
 */
#include "app/embeddedlibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "tests/support/testenv.h"

namespace {

// The last part of the resource path becomes the file name of the copy, which is why copyPath()
// ends in "answer".
const char kResource[] = ":/fixture/answer";

QString folder() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/Orvato 40";
}
QString copyPath() { return folder() + "/answer"; }

QByteArray resourceBytes() {
  QFile file(kResource);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses lstat so that a link is reported as a link and not as its target. If the path does not
// exist the structure stays zeroed, and the mode checks then fail.
struct stat statOf(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info;
}

// Whether the process maps a file at that path.
bool isMapped(const QString& path) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(path));
}

// Gives -1 when the symbol cannot be resolved, which cannot be confused with the fixture's 42.
int answer(const dj::EmbeddedLibrary& library) {
  auto* function = reinterpret_cast<int (*)()>(library.resolve("orvato_fixture_answer"));
  return function ? function() : -1;
}

}  // namespace

TEST(EmbeddedLibrary, LoadsAPrivateCopyAndRemovesItAfterwards) {
  // An unreadable resource and an unreadable copy both read as empty, so without this check the
  // comparison below could pass on nothing.
  ASSERT_FALSE(resourceBytes().isEmpty());
  {
    dj::EmbeddedLibrary library(kResource);
    ASSERT_TRUE(library.isLoaded());
    EXPECT_EQ(answer(library), 42);
    EXPECT_EQ(library.resolve("no_such_function"), nullptr);
    EXPECT_EQ(statOf(folder()).st_mode & 0777, 0700u);
    EXPECT_EQ(fileBytes(copyPath()), resourceBytes());

    EXPECT_TRUE(library.free());
    // Only the call that really unloads returns true; a repeated one returns false.
    EXPECT_FALSE(library.free());
    EXPECT_EQ(library.resolve("orvato_fixture_answer"), nullptr);
    EXPECT_TRUE(QFile::exists(copyPath()));  // freeing keeps the file
  }
  EXPECT_FALSE(QFile::exists(copyPath()));
}

// A library loaded later is only written: nothing of it is mapped until
// whoever needs it opens the copy, which still goes with the object.
TEST(EmbeddedLibrary, WritesALaterLoadWithoutMappingIt) {
  {
    dj::EmbeddedLibrary library(kResource, dj::EmbeddedLibrary::Load::Later);
    EXPECT_TRUE(library.isWritten());
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.resolve("orvato_fixture_answer"), nullptr);
    EXPECT_EQ(library.path(), copyPath());
    EXPECT_EQ(fileBytes(copyPath()), resourceBytes());
    EXPECT_FALSE(isMapped(copyPath()));

    // The test opens the copy itself, as a later user would, and closes its handle before the
    // object goes out of scope and deletes the file.
    void* opened = ::dlopen(QFile::encodeName(library.path()).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(opened, nullptr);
    auto* function = reinterpret_cast<int (*)()>(::dlsym(opened, "orvato_fixture_answer"));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(), 42);
    ::dlclose(opened);
  }
  EXPECT_FALSE(QFile::exists(copyPath()));
}

TEST(EmbeddedLibrary, ReusesOnlyAnIdenticalCopy) {
  dj::EmbeddedLibrary first(kResource);
  ASSERT_TRUE(first.isLoaded());
  // The inode number tells a file left alone from one recreated with the same bytes, which
  // comparing contents could not.
  const ino_t written = statOf(copyPath()).st_ino;

  // A second start while the copy exists writes nothing.
  {
    dj::EmbeddedLibrary second(kResource);
    EXPECT_TRUE(second.isLoaded());
    EXPECT_EQ(statOf(copyPath()).st_ino, written);
  }

  // A changed copy is replaced by a new file, not written over.
  ASSERT_TRUE(dj::test::writeFile(copyPath(), "not a library"));
  // Taken after the change, so the final comparison is with the altered file. A new inode matters
  // because overwriting in place could alter code that a running process has mapped from the old
  // file.
  const ino_t changed = statOf(copyPath()).st_ino;
  dj::EmbeddedLibrary third(kResource);
  EXPECT_TRUE(third.isLoaded());
  EXPECT_EQ(answer(third), 42);
  EXPECT_EQ(fileBytes(copyPath()), resourceBytes());
  EXPECT_NE(statOf(copyPath()).st_ino, changed);
}

TEST(EmbeddedLibrary, NeverWritesThroughALink) {
  ASSERT_TRUE(QDir().mkpath(folder()));
  const QString outside = dj::test::homeDir() + "/outside";
  ASSERT_TRUE(dj::test::writeFile(outside, "keep me"));
  // The link sits where the copy belongs, so opening that path for writing would follow it and
  // overwrite the outside file. Instead a regular file must take the link's place.
  ASSERT_TRUE(QFile::link(outside, copyPath()));

  dj::EmbeddedLibrary library(kResource);
  EXPECT_TRUE(library.isLoaded());
  EXPECT_TRUE(S_ISREG(statOf(copyPath()).st_mode));
  EXPECT_EQ(fileBytes(outside), "keep me");
}

TEST(EmbeddedLibrary, KeepsItsFolderPrivate) {
  // A folder of ours that others could enter is closed first.
  ASSERT_TRUE(QDir().mkpath(folder()));
  // Set explicitly, since the mode mkpath leaves depends on the umask.
  ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
  {
    dj::EmbeddedLibrary library(kResource);
    EXPECT_TRUE(library.isLoaded());
    EXPECT_EQ(statOf(folder()).st_mode & 0777, 0700u);
  }

  // A link in place of the folder is refused.
  const QString elsewhere = dj::test::homeDir() + "/elsewhere";
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  // The real folder has to go first, because QFile::link does not replace an existing path.
  ASSERT_TRUE(QDir(folder()).removeRecursively());
  ASSERT_TRUE(QFile::link(elsewhere, folder()));
  dj::EmbeddedLibrary refused(kResource);
  EXPECT_FALSE(refused.isLoaded());
  // Shows that the refusal came before anything was written through the link.
  EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(EmbeddedLibrary, RefusesAFolderOwnedBySomeoneElse) {
  // Giving a folder to another user takes privilege. Root can also write there whatever the mode
  // says, so a refusal must come from looking at the owner and not from a failed write.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  ASSERT_TRUE(QDir().mkpath(folder()));
  ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0777), 0);
  ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
  dj::EmbeddedLibrary library(kResource);
  EXPECT_FALSE(library.isLoaded());
  EXPECT_FALSE(QFile::exists(copyPath()));
}

TEST(EmbeddedLibrary, MissingResourceLoadsNothing) {
  // An unknown resource leaves an object that can still be used: free() returns false, resolve()
  // returns null, and no empty file appears under the resource's name.
  dj::EmbeddedLibrary library(":/fixture/missing");
  EXPECT_FALSE(library.isLoaded());
  EXPECT_FALSE(library.free());
  EXPECT_EQ(library.resolve("orvato_fixture_answer"), nullptr);
  EXPECT_FALSE(QFile::exists(folder() + "/missing"));
}
