// Draws the program's own bitmaps, every file of every row of the art table,
// into a folder, and writes the resource collection (drawn.qrc) that lists
// them. Run at build time; Qt's rcc compiles the collection into the
// program's resources. The same table always gives the same bytes.
#include "drawmain.h"

int main(int argc, char** argv) { return dj::art::drawResources(argc, argv); }
