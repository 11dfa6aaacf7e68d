// The build-time generator's run: draws every file of every row of the art
// table into a folder and writes the resource collection (drawn.qrc) that
// lists them. Declared apart from skinart.h so the generator's main() needs
// none of Qt's headers: each file that includes them costs seconds of
// every clean build.
#pragma once

namespace dj::art {

// argv: the art table and the output folder. Returns the exit status and
// says on stderr what went wrong.
int drawResources(int argc, char** argv);

}  // namespace dj::art
