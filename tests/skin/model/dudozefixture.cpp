/*
 * Builds the skin folders the tests load: a texture image and XML skin files that refer to it by
 * name. The two body functions return only the elements inside the root; dudoze_document() wraps
 * such a body in a complete file and write_dudoze() puts the result on disk.
 * write_dudoze_fixture() chains these steps for the fixture body, while the records body is left
 * for callers to pass to write_dudoze() themselves. No state is kept between calls, but the
 * texture's file name has to agree with the texture attribute of the root.
 */
#include "tests/skin/model/dudozefixture.h"

#include <QDir>
#include <QFile>
#include <QPainter>

namespace dj::test {

QColor texture_cell_color(QPoint point) {
  // Integer division maps the ten pixels of a cell to one index: x 20 to 29 all give 2.
  const int cx = point.x() / kTextureCell;
  const int cy = point.y() / kTextureCell;
  // Red identifies the column and green the row, and blue alternates like a chessboard so that
  // neighbours differ strongly. Point (25, 30) is column 2, row 3, giving (30, 43, 200). The last
  // cell, column 31 and row 23, reaches red 233 and green 223; a texture wider than 350 or higher
  // than 270 pixels would push a component past 255.
  return QColor(16 + cx * 7, 16 + cy * 9, (cx + cy) % 2 ? 200 : 60);
}

QImage dudoze_texture() {
  // The new image has undefined contents. The loops below still set every pixel because both
  // dimensions are multiples of the cell size; another size would need a fill first or cells cut
  // at the edge.
  QImage image(kTextureWidth, kTextureHeight, QImage::Format_ARGB32);
  QPainter painter(&image);
  for (int y = 0; y < kTextureHeight; y += kTextureCell)
    for (int x = 0; x < kTextureWidth; x += kTextureCell)
      painter.fillRect(x, y, kTextureCell, kTextureCell, texture_cell_color({x, y}));
  return image;
}

QString write_dudoze_texture(const QString& folder, const QString& name) {
  // The result is not checked: if the folder cannot be made, saving fails and the empty path
  // reports it.
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(name);
  // PNG is lossless, so pixels read back can be compared exactly with texture_cell_color().
  return dudoze_texture().save(path, "PNG") ? path : QString();
}

QString fixture_root_attributes() {
  // The two literals are joined as they stand, and the space at the end of the first is what
  // separates width from height.
  return QStringLiteral(
      R"(title="Fixture" texture="texture.png" author="Tests" version="3" width="1024" )"
      R"(height="768" resizable="no" deck1-default-color="#ff8000" deck2-default-color="#0080ff")");
}

QByteArray dudoze_document(const QString& body, const QString& rootAttributes) {
  // Both arguments go in through one arg() call, which replaces the markers in a single pass.
  // Chained calls would search the inserted text again, and a body with caption formats such as
  // "%title" may hold percent signs of its own. The bytes are UTF-8 to match the declaration.
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE DudoZE>\n<skin %1>\n"
             " <preview-rect x=\"0\" y=\"0\" width=\"160\" height=\"120\"/>\n%2</skin>\n")
      .arg(rootAttributes, body)
      .toUtf8();
}

QString write_dudoze(const QString& folder, const QString& fileName, const QString& body,
                     const QString& rootAttributes) {
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(fileName);
  QFile file(path);
  const QByteArray bytes = dudoze_document(body, rootAttributes);
  // A short write counts as a failure, just like a file that does not open. On success the file is
  // closed when this function returns, so the caller can read it at once.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    return {};
  return path;
}

QString fixture_body() {
  // The dropzone has exactly the rectangle of deck1, 300 by 200 at (10, 20), and the grabzone
  // spans the full width of 1024 given in fixture_root_attributes(), so changes to one side need
  // the other. deck1 names its picture normal, while deck2 uses the older down and up. The raw
  // string ends at the first closing parenthesis followed by a quote, so the XML must not contain
  // that pair.
  return QStringLiteral(R"( <group id="decks" visible="yes">
  <pannel id="deck1" visible="no" chann="1" color="#203040">
   <size width="300" height="200"/><pos x="10" y="20"/>
   <normal x="0" y="0"/><hidden-graphic x="0" y="100"/><deck-mask x="100" y="0"/>
   <button><size width="40" height="20"/><pos x="20" y="30"/></button>
   <skin title="inner"><logo><size width="10" height="10"/><pos x="30" y="40"/></logo></skin>
  </pannel>
  <panel id="deck2" chann="active" visible="yes">
   <size width="300" height="200"/><pos x="320" y="20"/>
   <down x="20" y="0"/><up x="20" y="100"/>
   <textzone><size width="100" height="20"/><pos x="330" y="30"/></textzone>
  </panel>
 </group>
 <unknown><panel id="lost"><size width="5" height="5"/></panel></unknown>
 <logo><size width="60" height="30"/><pos x="0" y="300"/></logo>
 <slider><size width="20" height="100"/><pos x="100" y="300"/></slider>
 <slider2d><size width="50" height="50"/><pos x="150" y="300"/></slider2d>
 <browser><size width="400" height="200"/><pos x="0" y="420"/></browser>
 <rhythm><size width="300" height="60"/><pos x="420" y="300"/></rhythm>
 <songpos><size width="300" height="30"/><pos x="420" y="370"/></songpos>
 <scratch><size width="100" height="100"/><pos x="220" y="300"/></scratch>
 <visual><size width="20" height="10"/><pos x="330" y="300"/></visual>
 <dropzone><size width="300" height="200"/><pos x="10" y="20"/></dropzone>
 <grabzone><size width="1024" height="16"/><pos x="0" y="0"/></grabzone>
)");
}

QString fixture_records_body() {
  // The elements deliberately mix forms: cue pictures given directly and inside cues, current and
  // older picture names, an empty chann with chan beside it, the older action name
  // sample_volume_2, and a thumb_width that is not a number. The line break inside the format of
  // text1 belongs to the attribute, so indenting that line would change the caption.
  return QStringLiteral(
      R"( <dropzone chann="2" id="4"><size width="300" height="200"/><pos x="10" y="20"/></dropzone>
 <scratch chann="active"><size width="100" height="100"/><pos x="220" y="300"/><mask x="0" y="100"/>
  <mask-rect x="220" y="300" width="100" height="100" elliptic="yes"/></scratch>
 <songpos chann="1" type="circular"><size width="60" height="60"/><pos x="420" y="370"/>
  <song-not-played-min x="0" y="0"/><song-not-played-max x="60" y="0"/><song-played-min x="120" y="0"/>
  <song-played-max x="180" y="0"/><deck-mask x="240" y="0"/><cue-size width="10" height="10"/>
  <cue-normal x="0" y="60"/><cue-hover x="10" y="60"/><cue-pushed x="20" y="60"/><cue-mask x="30" y="60"/>
  <pos-indicator-size width="2" height="60"/><pos-indicator x="40" y="60"/></songpos>
 <songpos chann="2"><size width="300" height="30"/><pos x="420" y="440"/><cues><size width="12" height="12"/>
  <up x="0" y="70"/><over x="12" y="70"/><down x="24" y="70"/><clipmask x="36" y="70"/></cues></songpos>
 <textzone chann="default" editable="yes" capslock="no"><size width="200" height="20"/><pos x="10" y="500"/>
  <text1 format="%title
%artist" font="Sans,12,-1,5,400,0,0,0,0,0" color="#ffffff" align="left" scroll="yes"/>
  <text3 format="%Pbpm %%" size="14" weight="bold" align="right" scroll="no" resetcounter="no"/></textzone>
 <visual chann="1" source="level_left" type="onoff"><size width="20" height="10"/><pos x="600" y="10"/>
  <up-graph-pos x="0" y="80"/><down-graph-pos x="20" y="80"/><deck-mask x="40" y="80"/></visual>
 <visual source="cpu" type="transparent"><size width="20" height="10"/><up x="0" y="90"/><down x="20" y="90"/></visual>
 <visual source="progress" type="linear" orientation="horizontal" direction="right" factor="2">
  <size width="20" height="10"/><up x="0" y="100"/><down x="20" y="100"/><clipmask x="40" y="100"/></visual>
 <visual source="rotation" type="rotate"><size width="20" height="20"/><up-graph-pos x="0" y="110"/></visual>
 <visual source="album_art" type="custom"><size width="20" height="10"/>
  <custom-graph-pos x="0" y="0" nb="5" nbx="2"/></visual>
 <visual source="position" type="length_in_circles" circle-offset="0.5"><size width="20" height="20"/>
  <length-graph-pos x="0" y="130" width-length="10" height-length="10" nb-length="8" nbx-length="4"/>
  <loop-graph-pos x="0" y="150" nb-loop="4" nbx-loop="0"/></visual>
 <visual source="loop_onoff" type="length_in_segments"><size width="20" height="10"/>
  <up-graph-pos x="0" y="170"/><down-graph-pos x="20" y="170"/></visual>
 <rhythm chann="1" type="color" graph-color1="#ff8000"><size width="300" height="60"/><pos x="0" y="180"/>
  <up x="0" y="180"/><chan1_active1 x="0" y="0"/><chan1_active2 x="0" y="60"/><both_active1 x="0" y="120"/>
  <graph-pos2 x="0" y="0"/><deck-mask2 x="0" y="60"/><pos-indicator-size width="2" height="60"/><pos-indicator x="300" y="0"/>
  <grid1><pos x="+10" y="+5"/><size width="40" height="20"/><active1 x="0" y="200"/><active2 x="40" y="200"/>
   <cbg-deck-mask-size width="10" height="10"/><cbg-beat x="80" y="200"/></grid1>
  <cbg2><cbg-pos x="250" y="185"/><cbg-size width="40" height="20"/><cbg-background-pos x="0" y="220"/></cbg2>
  <cue1 cue-font-color="#ffffff"><mask x="0" y="0" width="20" height="8"/><up x="100" y="200"/><text size="11"/></cue1>
  <cue2><size width="12" height="12"/><down x="120" y="200"/></cue2></rhythm>
 <slider action="sample_volume_2" chann="" chan="1" value="50" leftclick="0" orientation="round" relative="yes">
  <size width="40" height="40"/><pos x="100" y="100"/><fader sensibility="20" anglemin="-135">
  <pos x="0" y="0" nb="16" nbx="4"/><over x="0" y="160" nb="16"/></fader><clipmask x="0" y="200"/>
  <mask-rect x="0" y="0" width="40" height="40" elliptic="yes"/></slider>
 <slider action="crossfader" value="0" orientation="horizontal" direction="right"><size width="100" height="20"/>
  <pos x="100" y="150"/><normal x="0" y="0"/><selected x="0" y="20"/><thumb-size width="10" height="20"/>
  <thumb-normal x="100" y="0"/><thumb-pushed x="110" y="0"/></slider>
 <slider2d actionH="crossfader" actionV="pitch" chann="2" value="0" rightclick="+1" thumb-sensibility="10">
  <size width="50" height="50"/><pos x="200" y="100"/><thumb-size width="8" height="8"/><thumb-normal x="0" y="0"/></slider2d>
 <browser stripes-color="" thumb_width="abc" thumb_height="8" deck-browser="YES" chann="2"
  main-font="Sans,10,-1,5,400,0,0,0,0,0" highlight-color="#688a2b"><size width="400" height="200"/><pos x="0" y="0"/></browser>
)");
}

QString write_dudoze_fixture(const QString& folder) {
  // The texture goes first, so a folder that cannot be written stops the work before a skin
  // without its picture is left behind.
  if (write_dudoze_texture(folder).isEmpty()) return {};
  // The default root attributes name texture.png, the default name under which the texture was
  // just written.
  return write_dudoze(folder, "Orvato_fixture.xml", fixture_body());
}

}  // namespace dj::test
