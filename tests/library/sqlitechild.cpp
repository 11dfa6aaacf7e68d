// Another program on a library file, with plain SQLite and nothing of the
// library's own:
//   read <file> <query>   prints the query's first value, closes, ends;
//   hold <file> <update>  takes the write lock, prints "locked", waits for
//                         a line on its input, runs the update, commits,
//                         closes and ends.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace {

int fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
  sqlite3_close(db);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return fail(db, "open");
  sqlite3_busy_timeout(db, 10000);
  if (std::strcmp(argv[1], "read") == 0) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, argv[3], -1, &statement, nullptr) != SQLITE_OK)
      return fail(db, "prepare");
    if (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      std::printf("%s\n", text ? reinterpret_cast<const char*>(text) : "<null>");
    }
    sqlite3_finalize(statement);
  } else if (std::strcmp(argv[1], "hold") == 0) {
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      return fail(db, "begin");
    std::printf("locked\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return fail(db, "input");
    if (sqlite3_exec(db, argv[3], nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      return fail(db, "commit");
  } else {
    return fail(db, "mode");
  }
  return sqlite3_close(db) == SQLITE_OK ? 0 : 1;
}
