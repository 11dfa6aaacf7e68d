/*
 * Turns a key index into text by looking it up in one of two tables.
 */
#include "app/keynames.h"

namespace dj {

namespace {
// A natural note name is followed by two blanks, a sharp one by one.
const char* const kStandard[24] = {"A  Maj", "A# Maj", "B  Maj", "C  Maj", "C# Maj", "D  Maj",
                                   "D# Maj", "E  Maj", "F  Maj", "F# Maj", "G  Maj", "G# Maj",
                                   "a  min", "a# min", "b  min", "c  min", "c# min", "d  min",
                                   "d# min", "e  min", "f  min", "f# min", "g  min", "g# min"};
// In the same order as kStandard, so the two must change together: index 0 is "A  Maj" and "11B",
// index 12 "a  min" and "8A".
const char* const kNumbered[24] = {"11B", "6B", "1B", "8B", "3B", "10B", "5B",  "12B",
                                   "7B",  "2B", "9B", "4B", "8A", "3A",  "10A", "5A",
                                   "12A", "7A", "2A", "9A", "4A", "11A", "6A",  "1A"};
}  // namespace

QString key_name(int index, bool standard) {
  if (index < 0 || index >= 24) return QString();
  return QString::fromLatin1(standard ? kStandard[index] : kNumbered[index]);
}

}  // namespace dj
