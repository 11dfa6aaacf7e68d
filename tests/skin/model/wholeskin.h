#pragma once

#include <QString>

// A whole skin for a 1280 by 800 window on the fixture texture: every
// element kind, nested panels and groups, elements that name their panel
// or group and are nested by resolving, and buttons and logos covering
// their edge cases (older picture names, a round and a 1-pixel mask, a
// caption wider than its button, a sample popup, a logo without picture).
namespace dj::test {

inline constexpr int kWholeSkinWidth = 1280;
inline constexpr int kWholeSkinHeight = 800;
inline constexpr const char* kWholeSkinFile = "Orvato_1280X800.xml";

QString whole_skin_root_attributes();
QString whole_skin_body();
// The texture and kWholeSkinFile in folder; returns the skin's path (empty
// on failure).
QString write_whole_skin(const QString& folder);

}  // namespace dj::test
