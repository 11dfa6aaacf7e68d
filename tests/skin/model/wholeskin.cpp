/*
 * Builds the text of one large test skin and writes it to disk with its texture. The root
 * attributes and the body are separate strings that write_whole_skin hands to write_dudoze, and
 * the body ends with the records fixture_records_body adds. The test compares the loaded skin with
 * values written here as plain text, so a change to the size, to the deck2 panel or to the button
 * at x 720 needs the matching change there.
 */
#include "tests/skin/model/wholeskin.h"

#include "tests/skin/model/dudozefixture.h"

namespace dj::test {

// The width and height here repeat kWholeSkinWidth and kWholeSkinHeight as text, and the test
// compares the loaded size with those constants, so they must change together. The two literals
// join into one string; the space that ends the first keeps width="1280" apart from height="800".
QString whole_skin_root_attributes() {
  return QStringLiteral(
      R"(title="Whole fixture" texture="texture.png" author="Tests" version="4" width="1280" )"
      R"(height="800" resizable="yes" deck1-default-color="#ff8000" deck2-default-color="#0080ff")");
}

// Together with the appended fixture records this must hold every kind in kElementKinds, since the
// test fails for a kind it does not find. The elements with pannel="deck2" stand outside that
// panel in the text but inside its rectangle: the panel spans 660 to 960 across and 260 to 460
// down, and the logo at 900,400 ends at 940,440. The test expects the 720,280 button to have moved
// into deck2 with its x unchanged. Spellings such as seleted-hover and pannel are input for the
// reader, so they stay as they are.
QString whole_skin_body() {
  return QStringLiteral(
             R"( <logo><size width="320" height="240"/><pos x="0" y="0"/><graph-pos x="0" y="0"/></logo>
 <logo><size width="100" height="40"/><pos x="330" y="0"/><graph-pos x="-1" y="-1"/></logo>
 <grabzone><size width="1280" height="16"/><pos x="0" y="0"/></grabzone>
 <group id="decks" visible="yes">
  <panel id="deck1" chann="1" visible="yes">
   <size width="300" height="200"/><pos x="20" y="260"/><normal x="0" y="0"/><hidden-graphic x="20" y="40"/>
   <button action="play_pause" chann="1" value="0">
    <size width="40" height="20"/><pos x="40" y="280"/>
    <normal x="0" y="0"/><hover x="40" y="0"/><pressed x="80" y="0"/><selected x="120" y="0"/>
    <seleted-hover x="160" y="0"/><seleted-pushed x="200" y="0"/><custom x="240" y="0"/>
    <mask x="0" y="20"/><deck-mask x="40" y="20"/>
    <text format="PLAY" dx="0" dy="0" width="0" color="#ffffff" align="center" scroll="no" capslock="no"/>
   </button>
   <button action="loop" chann="1" value="4" leftclick="+1" rightclick="-1" dblclick="reset">
    <size width="30" height="30"/><pos x="100" y="280"/><up x="0" y="60"/><over x="30" y="60"/>
    <mask-rect x="0" y="0" width="30" height="30" elliptic="yes"/>
    <text format="%loop" dx="2" dy="20" width="100" color="#ffff00" align="left"/>
   </button>
   <button action="show_popup_sample_load" chann="1" value="0">
    <size width="20" height="20"/><pos x="150" y="280"/><normal x="0" y="90"/><seleted-hover x="20" y="90"/>
   </button>
   <button action="play" chann="1" value="0 temporary">
    <size width="20" height="20"/><pos x="180" y="280"/><normal x="+0" y="+0"/>
    <mask-rect x="5" y="5" width="1" height="1" elliptic="no"/>
   </button>
   <textzone chann="1"><size width="200" height="20"/><pos x="40" y="320"/>
    <text1 format="%title" color="#ffffff" align="left"/></textzone>
   <songpos chann="1" type="waveform"><size width="260" height="30"/><pos x="40" y="350"/>
    <song-not-played-min x="0" y="120"/><song-played-min x="0" y="150"/></songpos>
   <visual chann="1" source="level_left" type="onoff"><size width="20" height="10"/><pos x="40" y="390"/>
    <up-graph-pos x="0" y="80"/><down-graph-pos x="20" y="80"/></visual>
   <scratch chann="1"><size width="60" height="60"/><pos x="240" y="390"/><mask-rect x="240" y="390" width="60" height="60" elliptic="yes"/></scratch>
   <dropzone chann="1" id="1"><size width="300" height="200"/><pos x="20" y="260"/></dropzone>
   <skin title="inner"><logo><size width="20" height="20"/><pos x="280" y="270"/><graph-pos x="60" y="60"/></logo></skin>
  </panel>
  <pannel id="deck2" chann="2" visible="yes" color="#203040">
   <size width="300" height="200"/><pos x="660" y="260"/><normal x="20" y="0"/>
   <slider action="pitch" chann="2" value="0" orientation="vertical" direction="up">
    <size width="20" height="100"/><pos x="680" y="280"/><normal x="0" y="0"/>
    <thumb-size width="20" height="10"/><thumb-normal x="20" y="0"/><thumb-hover x="40" y="0"/></slider>
  </pannel>
 </group>
 <button action="play_pause" chann="2" value="0" pannel="deck2">
  <size width="40" height="20"/><pos x="720" y="280"/><normal x="0" y="0"/><pressed x="80" y="0"/>
  <text format="%bpm" dx="0" dy="-16" width="40" color="#80ff80" align="right"/>
 </button>
 <logo group="fx" pannel="deck2"><size width="40" height="40"/><pos x="900" y="400"/><graph-pos x="80" y="80"/></logo>
 <textzone chann="2" pannel="deck2"><size width="200" height="20"/><pos x="700" y="420"/>
  <text1 format="%artist" color="#c0c0c0" align="right"/></textzone>
 <slider2d actionH="set_effect_param1" actionV="set_effect_param2" chann="1" value="0">
  <size width="60" height="60"/><pos x="400" y="520"/><normal x="0" y="180"/><thumb-size width="10" height="10"/></slider2d>
 <browser chann="0" font="Sans,10,-1,5,400,0,0,0,0,0" background-color="#101010" stripes-color="#171717"
  thumb_height="6" thumb_width="14" deck-browser="no"><size width="1240" height="200"/><pos x="20" y="590"/></browser>
 <rhythm chann="0" type="color" graph-color1="#ff8000" graph-color2="#0080ff"><size width="600" height="80"/><pos x="340" y="20"/>
  <graph-pos1 x="0" y="200"/><graph-pos2 x="0" y="210"/>
  <cbg1><cbg-pos x="340" y="100"/><cbg-size width="600" height="10"/></cbg1>
  <cue1><cue-graph-pos x="100" y="200"/><cue-size width="10" height="10"/></cue1></rhythm>
)") + fixture_records_body();
}

// The texture comes first, and when it cannot be written the function returns an empty path before
// any skin is written. Otherwise the result is whatever write_dudoze returns, so callers need only
// one check for an empty string.
QString write_whole_skin(const QString& folder) {
  if (write_dudoze_texture(folder).isEmpty()) return {};
  return write_dudoze(folder, kWholeSkinFile, whole_skin_body(), whole_skin_root_attributes());
}

}  // namespace dj::test
