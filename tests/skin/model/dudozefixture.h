#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

// Skin description files for the tests and the fuzz seeds: a texture whose
// every 10 by 10 cell has a colour of its own (so any cut can be checked
// pixel by pixel), and skin files that point to it.
namespace dj::test {

inline constexpr int kTextureWidth = 320;
inline constexpr int kTextureHeight = 240;
inline constexpr int kTextureCell = 10;

// The colour of the cell holding a texture point.
QColor texture_cell_color(QPoint point);
QImage dudoze_texture();
// Writes the texture as PNG into folder; returns its path (empty on failure).
QString write_dudoze_texture(const QString& folder, const QString& name = "texture.png");

// The root's attributes of the fixture skin (texture "texture.png").
QString fixture_root_attributes();
// A whole file: declaration, doctype, and a root "skin" holding body.
QByteArray dudoze_document(const QString& body,
                           const QString& rootAttributes = fixture_root_attributes());
// Writes a skin file; returns its path (empty on failure).
QString write_dudoze(const QString& folder, const QString& fileName, const QString& body,
                     const QString& rootAttributes = fixture_root_attributes());

// The fixture's elements: a group holding two panels (one spelled
// "pannel", one holding a "skin" element with a logo inside), an unknown
// tag with a panel inside, and one element of every other kind at known
// texture points.
QString fixture_body();
// One element of each kind that carries attributes of its own beyond its
// rectangle (drop zone, scratch, song position, text zone, a visual of
// every type, rhythm, browser, two sliders and a two-axis slider), with
// pictures at texture points.
QString fixture_records_body();
// The texture and "Orvato_fixture.xml" in folder; returns the skin's path.
QString write_dudoze_fixture(const QString& folder);

}  // namespace dj::test
