// Generated Premiere and Final Cut XML documents of n titles, shared by the
// benchmarks: the layout of real exports (tab or space indentation, a
// declaration and a document type, elements the record does not keep).
#pragma once

#include <string>

namespace benchinputs {

// Builds large XML caption documents in memory, so a benchmark needs no sample files on disk. Both
// generators write a fixed header, append one block per title and then close the elements the
// header opened, drawing their caption text from this shared table. The output depends on n alone,
// so repeated runs measure the same bytes. Entries are pasted in without escaping, so they must
// already be valid XML text, as the second one is with its references. Callers index with i % 4,
// so a shorter table would be read past its end and a fifth entry would go unused.
inline const char* const kLines[] = {
    "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94, "
    "\xEC\x98\xA4\xEB\x9E\x9C\xEB\xA7\x8C\xEC\x9D\xB4\xEC\x97\x90\xEC\x9A\x94.",
    "Tom &amp; Jerry&apos;s \xEA\xB7\xB8\xEA\xB1\xB4 \xEC\x95\x84\xEB\x8B\x88\xEC\x95\xBC",
    "\xEB\x82\xB4\xEC\x9D\xBC \xEB\x8B\xA4\xEC\x8B\x9C \xEB\xA7\x8C\xEB\x82\x98\xEC\x9E\x90",
    "- \xEC\x9E\xA0\xEA\xB9\x90\xEB\xA7\x8C\xEC\x9A\x94! \xEA\xB8\xB0\xEB\x8B\xA4\xEB\xA0\xA4 "
    "\xEC\xA3\xBC\xEC\x84\xB8\xEC\x9A\x94",
};

// An n of zero or less skips the loop and gives a well-formed document with an empty track. The
// upload benchmark turns a byte target into n by dividing by 1078, so making a title block smaller
// can leave its upload below the size asked for.
inline std::string MakePremiere(int n) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"4\">\n"
      "\t<sequence id=\"sequence-1\">\n\t\t<uuid>ce4dd6c6-f46e-4ec6-9191-c0da728298b2</uuid>\n"
      "\t\t<name>bench</name>\n\t\t<duration>90000</duration>\n"
      "\t\t<rate>\n\t\t\t<timebase>30</timebase>\n\t\t\t<ntsc>TRUE</ntsc>\n\t\t</rate>\n"
      "\t\t<media>\n\t\t\t<video>\n\t\t\t\t<track>\n";
  for (int i = 0; i < n; ++i) {
    std::string id = std::to_string(i + 1);
    s += "\t\t\t\t\t<generatoritem id=\"generatoritem-" + id + "\">\n";
    s += "\t\t\t\t\t\t<name>Outline Text</name>\n\t\t\t\t\t\t<duration>3600</duration>\n";
    s += "\t\t\t\t\t\t<rate>\n\t\t\t\t\t\t\t<timebase>30</timebase>\n\t\t\t\t\t\t\t<ntsc>TRUE</"
         "ntsc>\n\t\t\t\t\t\t</rate>\n";
    // Titles start every 90 frames and last 80, which leaves a gap of 10: i = 2 runs from 180 to
    // 260. The in and out points span the same 80 frames, so change these numbers together.
    s += "\t\t\t\t\t\t<start>" + std::to_string(i * 90) + "</start>\n\t\t\t\t\t\t<end>" +
         std::to_string(i * 90 + 80) +
         "</end>\n\t\t\t\t\t\t<in>0</in>\n\t\t\t\t\t\t<out>80</out>\n";
    s += "\t\t\t\t\t\t<enabled>TRUE</enabled>\n\t\t\t\t\t\t<anamorphic>FALSE</anamorphic>\n";
    s += "\t\t\t\t\t\t<effect>\n\t\t\t\t\t\t\t<name>Outline Text</name>\n"
         "\t\t\t\t\t\t\t<effectid>Outline "
         "Text</effectid>\n\t\t\t\t\t\t\t<effectcategory>Text</effectcategory>\n"
         "\t\t\t\t\t\t\t<effecttype>generator</effecttype>\n\t\t\t\t\t\t\t<mediatype>video</"
         "mediatype>\n";
    s += "\t\t\t\t\t\t\t<parameter "
         "authoringApp=\"PremierePro\">\n\t\t\t\t\t\t\t\t<parameterid>str</parameterid>\n"
         "\t\t\t\t\t\t\t\t<name>Text</name>\n\t\t\t\t\t\t\t\t<value>";
    s += kLines[i % 4];
    // Every third title gets a second line, so i = 3 joins entries 3 and 0. The break is a
    // character reference because an XML parser turns a raw carriage return into a line feed.
    if (i % 3 == 0) s += std::string("&#13;") + kLines[(i + 1) % 4];
    s += "</value>\n\t\t\t\t\t\t\t</parameter>\n";
    // This parameter has a value element too, holding a number, so the tag name alone does not
    // tell a reader which value is the caption.
    s += "\t\t\t\t\t\t\t<parameter>\n\t\t\t\t\t\t\t\t<parameterid>fontsize</parameterid>\n"
         "\t\t\t\t\t\t\t\t<name>Size</name>\n\t\t\t\t\t\t\t\t<valuemin>0</valuemin>\n"
         "\t\t\t\t\t\t\t\t<valuemax>200</valuemax>\n\t\t\t\t\t\t\t\t<value>36</"
         "value>\n\t\t\t\t\t\t\t</parameter>\n";
    s += "\t\t\t\t\t\t</effect>\n\t\t\t\t\t\t<sourcetrack>\n\t\t\t\t\t\t\t<mediatype>video</"
         "mediatype>\n"
         "\t\t\t\t\t\t</sourcetrack>\n\t\t\t\t\t</generatoritem>\n";
  }
  s += "\t\t\t\t</track>\n\t\t\t</video>\n\t\t</media>\n\t</sequence>\n</xmeml>\n";
  return s;
}

// As with the Premiere generator, n of zero or less still gives a complete document, here with an
// empty spine.
inline std::string MakeFinalcut(int n) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n<fcpxml version=\"1.11\">\n"
      "    <resources>\n"
      "        <format id=\"r1\" name=\"FFVideoFormat1080p24\" frameDuration=\"100/2400s\" "
      "width=\"1920\" height=\"1080\"/>\n"
      "        <effect id=\"r2\" name=\"Basic Title\" uid=\".../Basic Title.moti\"/>\n"
      "        <asset id=\"r3\" name=\"Video\" start=\"0s\" duration=\"416166/1000s\" "
      "hasVideo=\"1\" format=\"r1\" hasAudio=\"1\"/>\n"
      "    </resources>\n"
      "    <library location=\"file:///Users/user/Movies/Bench.fcpbundle/\">\n"
      "        <event name=\"Bench\">\n"
      "            <project name=\"Bench\">\n"
      "                <sequence format=\"r1\" duration=\"1021900/2400s\" tcStart=\"0s\" "
      "tcFormat=\"NDF\">\n"
      "                    <spine>\n";
  for (int i = 0; i < n; ++i) {
    std::string id = std::to_string(i + 1);
    // Clips lie back to back, ten seconds each: i = 2 starts at 20s and ends where i = 3 begins.
    s += "                        <asset-clip ref=\"r3\" offset=\"" + std::to_string(i * 10) +
         "s\" name=\"Video\" duration=\"10s\" format=\"r1\" tcFormat=\"NDF\" "
         "audioRole=\"dialogue\">\n";
    s += "                            <conform-rate srcFrameRate=\"23.98\"/>\n";
    s += "                            <title ref=\"r2\" lane=\"1\" offset=\"" +
         std::to_string(i * 10) + "s\" name=\"Basic Title\" start=\"3600s\" duration=\"8s\">\n";
    s += "                                <text>\n                                    <text-style "
         "ref=\"ts" +
         id + "\">";
    s += kLines[i % 4];
    // The line break is raw here, since a parser keeps a line feed in element text.
    if (i % 3 == 0) s += std::string("\n") + kLines[(i + 1) % 4];
    s += "</text-style>\n                                </text>\n";
    // This id must equal the ref written on the text-style above, ts1 for the first title, and
    // stay unique in the document.
    s += "                                <text-style-def id=\"ts" + id +
         "\">\n"
         "                                    <text-style font=\"Helvetica\" fontSize=\"63\" "
         "fontFace=\"Regular\" "
         "fontColor=\"1 1 1 1\" alignment=\"center\"/>\n"
         "                                </text-style-def>\n";
    s += "                            </title>\n                        </asset-clip>\n";
  }
  s += "                    </spine>\n                </sequence>\n            </project>\n"
       "        </event>\n    </library>\n</fcpxml>\n";
  return s;
}

}  // namespace benchinputs
