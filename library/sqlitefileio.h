#pragma once

// The library file's own bytes, read as SQLite reads them, and the log
// files this process holds open beside it.
//
// A POSIX record lock belongs to the process, not to a descriptor: closing
// any descriptor of a file drops every lock the process holds on it,
// SQLite's own included. SQLite would then go on believing it holds its
// shared lock, and another program closing the file would take the file
// for unused, fold the log into it and remove the log and its index while
// this process still writes them. So nothing here, or anywhere else in the
// program, opens the library file, its log or its index itself while a
// connection may be open on it: reads go through SQLite's own file layer,
// which keeps a descriptor open until the locks it holds are released.
#include <QByteArray>
#include <QSet>
#include <QString>

namespace dj::dbase {

// Up to length bytes from the start of the file at path, read through
// SQLite's file layer; fewer for a shorter file, none for one that cannot
// be opened or read.
QByteArray leadingBytesOf(const QString& path, qint64 length);

// Copies the file at from to a new file at to (which must not exist),
// reading through SQLite's file layer; false with the reason otherwise,
// and nothing is left at to.
bool copyThroughSqlite(const QString& from, const QString& to, QString* error);

// Whether this process holds a descriptor of the file at path (it is open
// in one of the program's connections).
bool heldOpenHere(const QString& path);

// Whether a log or log index this process holds open beside the library
// file at library is no longer the file of that name in its folder:
// removed, or another file put in its place; those files' inodes in
// *inodes. Found from the process's own descriptor table; nothing is
// opened.
bool heldLogGoneFromFolder(const QString& library, QSet<quint64>* inodes = nullptr);

}  // namespace dj::dbase
