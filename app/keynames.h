#pragma once

#include <QString>

namespace dj {

// The name of a musical key by the key detector's index (0 A major to 11
// G# major, 12 A minor to 23 G# minor): standard six-character names
// ("A  Maj", "c# min") or the numbered wheel ("11B", "8A"). Empty for an
// index outside 0..23.
QString key_name(int index, bool standard);

}  // namespace dj
