#pragma once

#include <QString>

namespace dj {

// A shared library that the program carries as a resource. It is written
// into a private folder of the user's runtime folder and loaded from there;
// the copy is removed again when the object is destroyed.
//
// The folder is created 0700 and must belong to the user. A copy already
// there is reused only when it is the user's own regular file with exactly
// the resource's bytes (a second start, or a previous run that could not
// remove it); otherwise a new file is written beside it and renamed into
// place, never overwritten where it stands.
class EmbeddedLibrary {
 public:
  // Load::Later only writes the copy: whoever needs the library opens it
  // from path() when it first does, so neither it nor the libraries it
  // depends on are mapped before then.
  enum class Load { Now, Later };
  explicit EmbeddedLibrary(const char* resourcePath, Load load = Load::Now);
  ~EmbeddedLibrary();
  EmbeddedLibrary(const EmbeddedLibrary&) = delete;
  EmbeddedLibrary& operator=(const EmbeddedLibrary&) = delete;

  bool isLoaded() const { return loaded; }
  // The copy is in place at path() (loaded or not).
  bool isWritten() const { return written; }
  // Releases the library; true only when one was loaded. The file stays.
  bool free();
  // The library's exported symbol of that name; null when none.
  void* resolve(const char* name) const;
  // Where the copy was written; empty when it could not be.
  QString path() const { return filePath; }

 private:
  bool writeCopy(const QByteArray& content);

  void* handle = nullptr;
  bool removeFile = true;
  QString filePath;
  bool loaded = false;
  bool loadedAtConstruction = false;
  bool written = false;
  bool writtenOnly = false;  // Load::Later: the copy goes with this object
};

}  // namespace dj
