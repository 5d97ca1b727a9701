// QuakeML and StationXML read one event or station at a time give what the whole document
// gives: the same records, the lines of the file (counted here from the text itself) and
// the same messages, whatever lies between the elements and wherever the namespaces are
// declared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#define QL_FUZZ_NO_ENTRY_POINT
#include "fuzz/fuzz_import_quakeml.cpp"
#include "fuzz/fuzz_import_stationxml.cpp"
#include "common/card_namespaces.h"
#include "tools/import/import.h"
#include "tools/import/xml.h"

namespace {

using namespace cardsimport;

// The line of the first occurrence of `what` in `text`, counted over LF, CR LF and CR.
int line_of(const std::string& text, const std::string& what) {
  const std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  int line = 1;
  for (std::size_t i = 0; i < at; ++i)
    if (text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n')) ++line;
  return line;
}

// Expects a text whose line ends are plain LF, as the builders below write them; a CR already
// standing before an LF would be kept and so be doubled by the CR LF variant. With eol "\n" the
// text comes back unchanged.
std::string with_line_ends(std::string text, const std::string& eol) {
  std::string out;
  for (const char c : text) out += c == '\n' ? eol : std::string(1, c);
  return out;
}

// Whether the text is read in parts (and not left to the whole document's reading), with
// the number of stretches and elements the parts hold.
bool in_parts(const std::string& text, int* elements = nullptr) {
  // Summed over all calls of the first callback, so the total does not depend on how the elements
  // were spread over the parts.
  int n = 0;
  const bool parts = read_in_parts(
      "x.xml", text,
      [&](const XmlDocument&, pugi::xml_node child, int) {
        // Comments, text and instructions are siblings of the elements here, hence the test of the
        // node type: the comment between the events of two_events() adds nothing.
        for (pugi::xml_node c = child.first_child(); c; c = c.next_sibling()) n += c.type() == pugi::node_element;
      },
      [](const XmlDocument&) {});
  // Written whatever the result, so after a false return it holds the elements handed over before
  // the reading was given up.
  if (elements) *elements = n;
  return parts;
}

// A pick of station `station` at second `s` of 2021-03-04 10:00, in the card namespace's
// weight code when `code` is given.
std::string pick(const std::string& id, const std::string& station, int s, const std::string& code = "") {
  // The text starts with "<pick" and publicID is the first attribute; the cases that splice
  // something into the start tag cut it by these lengths. The card prefix appears just when a code
  // is given, so a pick without one needs no declaration of the namespace. A pick fills three
  // lines, and s is a second from 0 to 59, padded to two digits (5 gives 05.25).
  return "<pick publicID=\"" + id + "\"" + (code.empty() ? "" : " card:weightCode=\"" + code + "\"") +
         ">\n<time><value>2021-03-04T10:00:" + (s < 10 ? "0" : "") + std::to_string(s) +
         ".25Z</value><uncertainty>0.04</uncertainty></time>\n<waveformID networkCode=\"XX\" stationCode=\"" +
         station + "\" channelCode=\"HHZ\"/><phaseHint>P</phaseHint></pick>\n";
}

// The start tag has a line to itself, so the content begins on the next one; an event with one
// pick takes five lines.
std::string event(const std::string& id, const std::string& inside) {
  return "<event publicID=\"" + id + "\">\n" + inside + "</event>\n";
}

std::string arrival(const std::string& pick_id, const std::string& phase) {
  return "<arrival><pickID>" + pick_id + "</pickID><phase>" + phase + "</phase></arrival>\n";
}

// Left without its closing ">", so that namespace declarations or other attributes can be appended
// before the tag is closed.
const std::string QUAKEML_ROOT =
    "<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" xmlns=\"http://quakeml.org/xmlns/bed/1.2\"";
// Starts with a space because it is pasted straight behind a tag name or another attribute.
const std::string CARD_NS = std::string(" xmlns:card=\"") + common::PHASE_CARD_NS + "\"";

std::string quakeml(const std::string& params, const std::string& root_ns = CARD_NS, const std::string& params_ns = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + QUAKEML_ROOT + root_ns + ">\n<eventParameters" + params_ns +
         " publicID=\"smi:t/ep\">\n" + params + "</eventParameters>\n</q:quakeml>\n";
}

// The second pick carries a weight code, so the same events also show whether the card namespace
// was found in the place where a case declares it.
std::string two_events() {
  return event("smi:t/e1", pick("smi:t/p1", "AAA", 5) + pick("smi:t/p2", "BBB", 7, "1")) + "<!-- between -->\n" +
         event("smi:t/e2", pick("smi:t/p3", "AAA", 9));
}

// Equal results of the two readings would not reveal a line number wrong in both, nor a text that
// was never read in parts. Each text is therefore also checked for having no error, for being read
// in parts, and for lines that agree with a search of the text itself.
TEST(ImportXmlParts, QuakeMlEventsAsTheWholeDocumentReadsThemOnTheLinesOfTheFile) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string events = two_events();
  // The arrivals case is used again by its index, 10, after the loop, so a new case belongs behind
  // it, or the index has to move with it. In the case with the namespace on the pick, substr(5)
  // drops the "<pick" that is written anew before the declaration; in the one with the code as an
  // element, the whole start tag of pick "x" is cut off and replaced.
  const std::vector<Case> cases = {
      {"plain", quakeml(events)},
      {"byte-order mark and a document type", "\xEF\xBB\xBF<!DOCTYPE quakeml>\n" + quakeml(events)},
      {"card namespace declared on eventParameters", quakeml(events, "", CARD_NS)},
      {"card namespace declared on the pick",
       quakeml(event("smi:t/e1", "<pick" + CARD_NS + pick("smi:t/p1", "AAA", 5, "3").substr(5)))},
      {"card namespace undeclared: the code is not the card's", quakeml(events, "")},
      {"weight code as an element",
       quakeml(event("smi:t/e1", "<pick publicID=\"smi:t/p1\"><card:weightCode>2</card:weightCode>" +
                                     pick("x", "AAA", 5).substr(std::string("<pick publicID=\"x\">").size())))},
      {"comments, instructions, CDATA and text between and inside events",
       quakeml("<?pi x?>\n" + event("smi:t/e1", "<!-- <event> -->\n<![CDATA[</event>]]>\n" + pick("smi:t/p1", "AAA", 5)) +
               "text &amp; more\n" + event("smi:t/e2", pick("smi:t/p3", "AAA", 9)))},
      {"picks outside the events and other elements",
       quakeml(pick("smi:t/p0", "AAA", 1) + "<description><text>x</text></description>\n" + events)},
      {"an empty event and an event without publicID",
       quakeml("<event/>\n<event>\n" + pick("smi:t/p1", "AAA", 5) + "</event>\n")},
      {"attributes holding > and />",
       quakeml("<event publicID=\"smi:t/a>b/>\">\n" + pick("smi:t/p1", "AAA", 5) + "</event>\n")},
      {"arrivals: a pick serves only the arrivals of its own event",
       quakeml(event("smi:t/e1", pick("smi:t/p1", "AAA", 5) + pick("smi:t/p2", "BBB", 6) +
                                     "<origin publicID=\"smi:t/o1\">" + arrival("smi:t/p1", "Pg") + "</origin>\n") +
               event("smi:t/e2", pick("smi:t/p3", "AAA", 9) + "<origin publicID=\"smi:t/o2\">" +
                                     arrival("smi:t/p3", "S") + arrival("smi:t/p2", "P") + "</origin>\n"))},
      {"a first eventParameters without events", "<q:quakeml xmlns:q=\"x\"><eventParameters/>\n<eventParameters>\n" +
                                                      events + "</eventParameters></q:quakeml>"},
      {"a second eventParameters is not read", "<q:quakeml xmlns:q=\"x\"><eventParameters>\n" + events +
                                                   "</eventParameters><eventParameters>\n" + events +
                                                   "</eventParameters></q:quakeml>"},
      {"several events on one line", quakeml("<event>" + pick("smi:t/p1", "AAA", 5) + "</event><event>" +
                                             pick("smi:t/p3", "AAA", 9) + "</event>")},
  };
  for (const Case& c : cases) {
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
      SCOPED_TRACE(std::string(c.what) + (eol == "\n" ? " (LF)" : eol == "\r" ? " (CR)" : " (CR LF)"));
      const std::string text = with_line_ends(c.text, eol);
      const std::string parts = fuzz_import_quakeml::imported(text, PhaseOptions(), nullptr, XmlReading::Parts);
      EXPECT_EQ(parts, fuzz_import_quakeml::imported(text, PhaseOptions(), nullptr, XmlReading::Whole));
      // Two readings that fail alike would pass the comparison above, so an error message in the
      // result is excluded here.
      EXPECT_EQ(parts.find("error"), std::string::npos) << parts;
      EXPECT_TRUE(in_parts(text));
      ReadCounts counts;
      for (const PickEvent& e : read_quakeml("q.xml", text, PhaseOptions(), counts)) {
        // An event without publicID offers no attribute to search for, so its line is not
        // compared.
        if (e.id_from_source) {
          EXPECT_EQ(e.line, line_of(text, "publicID=\"" + e.id + "\"")) << e.id;
        }
        // The search finds the first occurrence, so pick ids must not repeat within what is read.
        // In the case with a second eventParameters they do repeat, and the first occurrence is
        // then the one in the part that counts.
        for (const Pick& k : e.picks)
          EXPECT_EQ(k.line, line_of(text, "publicID=\"" + k.source.pick_id + "\"")) << k.source.pick_id;
      }
    }
  }
  // The rule of the arrivals, counted: p2 is used by no arrival of its event, and the
  // arrival of e2 that names it finds no pick of e2.
  ReadCounts counts;
  // Event e1 holds p1 and p2 but its origin names p1 alone, so p2 is dropped and counted as
  // unreferenced. Event e2 keeps p3, while its arrival for p2 is counted as missing although e1
  // has that pick: ids are not looked up across events.
  const std::vector<PickEvent> read = read_quakeml("q.xml", cases[10].text, PhaseOptions(), counts);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].picks.size(), 1u);
  EXPECT_EQ(read[1].picks.size(), 1u);
  EXPECT_EQ(counts.unreferenced, 1);
  EXPECT_EQ(counts.missing_picks, 1);
}

// An empty message in a case leaves the wording open: the two readings must then agree and the
// result must start as an error with a line number. The texts have LF line ends alone.
TEST(ImportXmlParts, QuakeMlErrorsNameTheLineOfTheFileAsTheWholeDocumentDoes) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::string e1 = event("smi:t/e1", pick("smi:t/p1", "AAA", 5));  // lines 3-7
  const std::string no_time = "<event>\n<pick publicID=\"smi:t/bad\"><waveformID stationCode=\"A\"/></pick>\n</event>\n";
  // The expected lines follow from the text after e1: with <event> on 9 and <pick> on 10, the
  // mismatch shows at </event> on 11; with <event> alone on 9, it shows at </eventParameters> on
  // 10. The cut at 140 characters falls inside the root's start tag, just behind QUAKEML_ROOT. A
  // pick without time ahead of a malformed event tests precedence: reading in parts meets the pick
  // first, yet must report what the whole document reports.
  const std::vector<Case> cases = {
      {"a tag not closed in the second event", quakeml(e1 + "<event>\n<pick>\n</event>\n"),
       "fuzz.xml:11: not well-formed XML: Start-end tags mismatch"},
      {"an event not closed", quakeml(e1 + "<event>\n"), "fuzz.xml:10: not well-formed XML: Start-end tags mismatch"},
      {"an end tag of no element", quakeml(e1 + "</event>\n"), "fuzz.xml:9: not well-formed XML: Start-end tags mismatch"},
      {"the document cut off", quakeml(e1).substr(0, 140), ""},
      {"an entity of a document type", quakeml(e1 + "<event>\n<comment>&c;</comment></event>\n"),
       "fuzz.xml:10: the entity reference &c; is none of XML's five (&amp; &lt; &gt; &quot; &apos;); entities declared "
       "in a document type are not read"},
      {"a pick without time before a malformed event: the XML error first",
       quakeml(no_time + e1 + "<event>\n<pick></event>\n"), ""},
      {"a pick without time", quakeml(e1 + no_time), "fuzz.xml:10: pick smi:t/bad without time/value"},
      {"another document element", "<quakeml-not>\n<eventParameters>" + e1 + "</eventParameters></quakeml-not>", ""},
      {"no eventParameters", QUAKEML_ROOT + ">\n" + e1 + "</q:quakeml>\n", "fuzz.xml:1: QuakeML without eventParameters"},
      {"a document type with declarations",
       "<!DOCTYPE q [<!ENTITY c \"x\">]>\n" + quakeml(e1 + "<event>\n<comment>&c;</comment></event>\n"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string parts = fuzz_import_quakeml::imported(c.text, PhaseOptions(), nullptr, XmlReading::Parts);
    EXPECT_EQ(parts, fuzz_import_quakeml::imported(c.text, PhaseOptions(), nullptr, XmlReading::Whole));
    // rfind with position 0 can match at the very start alone, which makes this a test of the
    // prefix.
    EXPECT_EQ(parts.rfind("error: fuzz.xml:", 0), 0u) << parts;
    if (!c.message.empty()) {
      EXPECT_EQ(parts, "error: " + c.message + "\n");
    }
  }
}

// As in quakeml(), three lines come before the content, here the XML declaration, the root and
// Source.
std::string stationxml(const std::string& networks, const std::string& root_ns = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\"" +
         root_ns + " schemaVersion=\"1.1\">\n<Source>t</Source>\n" + networks + "</FDSNStationXML>\n";
}

// The code is the first attribute, because the tests find a station's line by searching for the
// start of its tag. The latitude is written with six decimals, 40 as 40.000000, and inside goes
// behind the elevation, where channels or card columns can follow.
std::string station(const std::string& code, double lat, const std::string& inside = "") {
  return "<Station code=\"" + code + "\" startDate=\"2010-01-01T00:00:00\">\n<Latitude>" + std::to_string(lat) +
         "</Latitude><Longitude>20.5</Longitude>\n<Elevation>100</Elevation>" + inside + "</Station>\n";
}

TEST(ImportXmlParts, StationXmlStationsAsTheWholeDocumentReadsThem) {
  const std::string card_ns = std::string(" xmlns:card=\"") + common::STATION_CARD_NS + "\"";
  const std::string card = "<card:stationCard dly1=\"0.25\"/>";
  // Three networks: XX with two stations and a comment between them, YY whose station starts on
  // the network's own line, and ZZ with no station.
  const std::string two =
      "<Network code=\"XX\">\n<Description>d</Description>\n" + station("AB", 40) + "<!-- x -->\n" +
      station("CD", 41.5, "\n<Channel code=\"HHZ\" locationCode=\"\"><Latitude>41.6</Latitude><Longitude>20.6"
                          "</Longitude><Depth>3</Depth></Channel>\n") +
      "</Network>\n<Network code=\"YY\">" + station("EF", -3) + "</Network>\n<Network code=\"ZZ\"/>\n";
  struct Case {
    const char* what;
    std::string text;
    std::string at, message;  // the error's message and where in the text it is; empty: the stations are read
  };
  // In the error cases the search text must fit the faulty element alone: "<Network>" with its
  // bracket passes over the networks that have a code, and the code "X" differs from those of the
  // other stations.
  const std::vector<Case> cases = {
      {"networks of stations and a network without", stationxml(two), "", ""},
      {"kept card columns", stationxml("<Network code=\"XX\">" + station("GH", 10, card) + "</Network>\n", card_ns),
       "", ""},
      {"the card namespace on the network",
       stationxml("<Network code=\"XX\"" + card_ns + ">" + station("GH", 10, card) + "</Network>\n"), "", ""},
      {"a network without code and without stations", stationxml(two + "<Network>\n</Network>\n"),
       "<Network>", "Network without code"},
      {"a network without code with stations", stationxml("<Network>\n" + station("AB", 40) + "</Network>\n"),
       "<Network>", "Network without code"},
      {"a station without coordinates", stationxml(two + "<Network code=\"QQ\">\n<Station code=\"X\"/></Network>\n"),
       "<Station code=\"X\"", "station QQ.X has no latitude and longitude, nor has any of its channels"},
      {"a tag not closed in a later network", stationxml(two + "<Network code=\"QQ\">\n<Station>\n</Network>\n"),
       "<Station>\n</Network>", "not well-formed XML: Start-end tags mismatch"},
  };
  for (const Case& c : cases) {
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
      SCOPED_TRACE(std::string(c.what) + (eol == "\n" ? " (LF)" : eol == "\r" ? " (CR)" : " (CR LF)"));
      const std::string text = with_line_ends(c.text, eol);
      const std::string parts = fuzz_import_stationxml::imported(text, XmlReading::Parts);
      EXPECT_EQ(parts, fuzz_import_stationxml::imported(text, XmlReading::Whole));
      // The searched text gets the same line ends as the document, since "<Station>\n</Network>"
      // spans two lines and would not be found in a CR or CR LF text otherwise. There the match
      // begins at <Station> and the mismatch is reported one line further down, at </Network>.
      if (!c.message.empty()) {
        // A tag's mismatch is found on the line of the end tag after it.
        const int line = line_of(text, with_line_ends(c.at, eol)) + (c.message.find("mismatch") != std::string::npos ? 1 : 0);
        EXPECT_EQ(parts, "error: fuzz.xml:" + std::to_string(line) + ": " + c.message + "\n");
        // A text that ends in an error gives no stations whose lines could be compared.
        continue;
      }
      EXPECT_EQ(parts.find("error"), std::string::npos) << parts;
      EXPECT_TRUE(in_parts(text));
      // Station codes are unique within each text, so the first match is the station meant.
      for (const StationEpoch& e : read_stationxml("fuzz.xml", text))
        EXPECT_EQ(e.line, line_of(text, "<Station code=\"" + e.code + "\"")) << e.code;
    }
  }
}

// The first check shows that the plain document is read in parts, so a refusal below comes from
// what the case changes and not from the events themselves.
TEST(ImportXmlParts, WhatIsLeftToTheWholeDocument) {
  const std::string events = two_events();
  int elements = 0;
  EXPECT_TRUE(in_parts(quakeml(events), &elements));
  EXPECT_EQ(elements, 2);  // the two events, each on its own
  struct Case {
    const char* what;
    std::string text;
  };
  // substr(39) removes the XML declaration with its line feed, 39 characters, so that another
  // declaration can take its place; the bytes behind it stay the same. The 70000 characters sit in
  // an attribute of the root, an ancestor of the events, and exceed the 65536 of 64 kB. That this
  // root no longer declares the card prefix is not what causes the refusal: the first test has
  // such a text read in parts.
  const std::vector<Case> cases = {
      {"UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + quakeml(events).substr(39)},
      {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + quakeml(events).substr(39)},
      {"a document type with declarations", "<!DOCTYPE q [<!ENTITY c \"x\">]>\n" + quakeml(events)},
      {"an entity of a document type", quakeml(event("e", "<comment>&c;</comment>"))},
      {"a second document element", quakeml(events) + "<q:quakeml/>"},
      {"cut off", quakeml(events).substr(0, 200)},
      {"a tag cut off", quakeml(event("e", "<pick publicID=\"x\"")) },
      {"an end tag beyond the document element", quakeml(events) + "</q:quakeml>"},
      {"start tags of the ancestors beyond 64 kB", quakeml(events, " x=\"" + std::string(70000, 'x') + "\"")},
  };
  for (const Case& c : cases) EXPECT_FALSE(in_parts(c.text)) << c.what;
}

}  // namespace
