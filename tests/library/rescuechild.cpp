// Opens a library file, which rescues it when it is damaged, and ends the
// process at once (no clean-up, as a kill or a power cut would) just
// before the given step of the rescue; past its last step it ends the
// same way once the file is open, before anything was shown.
#include <unistd.h>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "library/yplaylistdatabase.h"

using namespace dj::dbase;

namespace {
int g_stopAt = 0;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  g_stopAt = std::atoi(argv[2]);
  YPlaylistDatabase::setRescueStepHook([](int step) {
    if (step == g_stopAt) ::_exit(9);
  });
  const bool opened =
      YPlaylistDatabase::instance()->changeDatabase(QString::fromLocal8Bit(argv[1]));
  std::printf("%s\n", opened ? "opened" : "refused");
  std::fflush(stdout);
  ::_exit(opened ? 0 : 3);
}
