#include "sync/manifest_decode.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace porvik {
namespace {

// One entry with every required member; `extra` is spliced in after them.
std::string entry(std::string_view extra = "", std::string_view bytes = "12") {
  // Doubled braces are fmt's way to write one literal brace. The bytes argument goes in without
  // quotes, so a case can put any JSON token there, such as -1, 1.5 or a quoted "12". What is
  // passed as extra has to begin with its own comma, because it follows the sha256 member
  // directly.
  return fmt::format(
      R"({{"sampleId":"s1","packCode":"PK01","path":"Drums/Kick 01.wav","name":"Kick 01","type":"SHOT",)"
      R"("instrument":"Drums","bytes":{},"sha256":"{}"{}}})",
      bytes, std::string(64, 'a'), extra);
}

// The text goes between the brackets as it is, so a caller can pass several entries joined by
// commas, or something that is no entry at all, such as the 7 in a case below.
std::string manifest_of(const std::string& entry_text) {
  return R"({"files":[)" + entry_text + "]}";
}

TEST(ManifestDecode, ReadsEveryMemberAndTreatsAbsentAndNullAlike) {
  auto full = decode_manifest(manifest_of(entry(R"(,"bpm":120,"key":"A min","bars":4)")));
  ASSERT_TRUE(full) << full.error();
  ASSERT_EQ(full->files().size(), 1u);
  const ManifestFile f = full->files().at(0);
  EXPECT_EQ(f.sample_id, "s1");
  EXPECT_EQ(f.pack_code, "PK01");
  EXPECT_EQ(f.path, "Drums/Kick 01.wav");
  EXPECT_EQ(f.name, "Kick 01");
  EXPECT_EQ(f.type, "SHOT");
  EXPECT_EQ(f.instrument, "Drums");
  EXPECT_EQ(f.bpm, 120);
  EXPECT_EQ(f.key, "A min");
  EXPECT_EQ(f.bars, 4);
  EXPECT_EQ(f.bytes, 12u);
  EXPECT_EQ(f.sha256, std::string(64, 'a'));

  // Both rounds must give empty optionals: the first leaves the three members out, the second sets
  // them to null.
  for (const std::string extra : {"", R"(,"bpm":null,"key":null,"bars":null)"}) {
    auto none = decode_manifest(manifest_of(entry(extra)));
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none->files()[0].bpm);
    EXPECT_FALSE(none->files()[0].key);
    EXPECT_FALSE(none->files()[0].bars);
  }
}

TEST(ManifestDecode, IntegerRangesAreTheFullWidthOfTheirTypes) {
  auto wide = decode_manifest(manifest_of(
      entry(R"(,"bpm":-9223372036854775808,"bars":9223372036854775807)", "18446744073709551615")));
  ASSERT_TRUE(wide) << wide.error();
  // The digits of the minimum, 9223372036854775808, are one more than INT64_MAX, so reading them
  // as a positive signed number and then negating would overflow.
  EXPECT_EQ(wide->files()[0].bpm, INT64_MIN);
  EXPECT_EQ(wide->files()[0].bars, INT64_MAX);
  EXPECT_EQ(wide->files()[0].bytes, UINT64_MAX);
}

TEST(ManifestDecode, UnknownMembersAreIgnoredWhateverTheyHold) {
  // The "files" inside "meta" must not be taken for the list, nor the "bpm" inside "extra" for the
  // entry's own, where a string would be refused. Unknown members stand before, within and after
  // the list, and the two entries around them still count as 2.
  auto decoded =
      decode_manifest(R"({"version":3,"meta":{"files":[1,{"a":[]}]},"files":[)" +
                      entry(R"(,"extra":{"bpm":"x","nested":[1,[2,{"k":null}]]},"tags":["a"],"hd":true)") +
                      "," + entry() + R"(],"trailer":null})");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->files().size(), 2u);
}

TEST(ManifestDecode, EmptyFilesListIsALibraryWithNothingInIt) {
  auto decoded = decode_manifest(R"({"files":[]})");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(decoded->files().empty());
}

TEST(ManifestDecode, WrongShapesAreRefusedWithTheEntryAndMemberNamed) {
  const std::string sha = std::string(64, 'a');
  struct Case {
    std::string text;
    std::string error;
  };
  // A message gives the place, then what was expected and what was found. Numbers and null are
  // quoted as they are, while strings, arrays and objects are named by kind. 18446744073709551616
  // is one past the unsigned maximum and 9223372036854775808 one past the signed one; both must be
  // refused with their digits intact, not rounded or wrapped. An entry with only a sampleId lacks
  // seven required members, and the message names the first of them, "packCode". Repeats are
  // refused for unknown names as well, as "x" shows.
  const Case cases[] = {
      {manifest_of(entry("", "-1")),
       "invalid manifest: files[0].bytes: expected an integer from 0 to "
       "18446744073709551615, found -1"},
      {manifest_of(entry("", "1.5")),
       "invalid manifest: files[0].bytes: expected an integer from 0 to "
       "18446744073709551615, found 1.5"},
      {manifest_of(entry("", "18446744073709551616")),
       "invalid manifest: files[0].bytes: expected an integer from 0 to 18446744073709551615, found "
       "18446744073709551616"},
      {manifest_of(entry("", R"("12")")),
       "invalid manifest: files[0].bytes: expected an integer from 0 to "
       "18446744073709551615, found a string"},
      {manifest_of(entry(R"(,"bpm":9223372036854775808)")),
       "invalid manifest: files[0].bpm: expected a signed 64-bit integer or null, found 9223372036854775808"},
      {manifest_of(entry(R"(,"bars":2.5)")),
       "invalid manifest: files[0].bars: expected a signed 64-bit integer or null, found 2.5"},
      {manifest_of(entry(R"(,"key":5)")),
       "invalid manifest: files[0].key: expected a string or null, found 5"},
      {manifest_of(entry(R"(,"key":["A"])")),
       "invalid manifest: files[0].key: expected a string or null, found an array"},
      {manifest_of(entry(R"(,"name":"again")")), R"(invalid manifest: files[0]: duplicate field "name")"},
      {manifest_of(entry(R"(,"x":1,"x":2)")), R"(invalid manifest: files[0]: duplicate field "x")"},
      {manifest_of(entry() + R"(,{"sampleId":"s2"})"),
       R"(invalid manifest: files[1]: missing field "packCode")"},
      {manifest_of(entry() + ",7"), "invalid manifest: files[1]: expected an object, found 7"},
      {manifest_of(R"({"sampleId":null})"),
       "invalid manifest: files[0].sampleId: expected a string, found null"},
      {R"({"files":{}})", "invalid manifest: files: expected an array, found an object"},
      {R"({"files":[],"files":[]})", R"(invalid manifest: duplicate field "files")"},
      {R"({"other":[]})", R"(invalid manifest: missing field "files")"},
      {"[]", "invalid manifest: expected an object, found an array"},
      {"null", "invalid manifest: expected an object, found null"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_manifest(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

// 1e400 is well-formed as a JSON number but too large for a double, and it counts as a parse error
// here, not as a wrong type for bpm.
TEST(ManifestDecode, TextThatIsNotJsonGivesTheParsersDescription) {
  // Members the decoder ignores are still read as JSON.
  for (const std::string& text : std::vector<std::string>{
           "", "{\"files\":[", "<html>", "{\"files\":[]} trailing", R"({"files":[],"x":[1,]})",
           R"({"files":[],"x":nul})", manifest_of(entry(R"(,"extra":{"a":01})")),
           manifest_of(entry(R"(,"bpm":1e400)"))}) {
    auto decoded = decode_manifest(text);
    ASSERT_FALSE(decoded) << text;
    // Only the words "parse error" are looked for, so the rest of the parser's wording can change
    // without breaking the test.
    EXPECT_NE(decoded.error().find("parse error"), std::string::npos) << decoded.error();
  }
}

// The whole text fed in pieces of `piece` bytes to a reader whose windows are `window` long.
[[nodiscard]] std::expected<Manifest, std::string> read_in_pieces(
    std::string_view text, std::size_t piece, std::size_t window = ManifestReader::kWindow) {
  ManifestReader reader(0, window);
  for (std::size_t at = 0; at < text.size(); at += piece) {
    if (auto fed = reader.feed(text.substr(at, piece)); !fed) return std::unexpected(fed.error());
  }
  return reader.finish();
}

// A reply arrives in pieces cut anywhere (inside a string, an escape, a member name, between the
// entries), and the list is decoded in windows cut between any two entries: neither changes what is
// read, nor which fault is named.
TEST(ManifestDecode, HowTheReplyIsCutChangesNothing) {
  const std::string around = R"("before":{"a":["],[{", "\"", {"files":[1]}]})";
  const std::string good = "{" + around + R"(, "fil\u0065s" : [ )" + entry(R"(,"key":"F\u266f min")") +
                           " , " + entry(R"(,"note":"}],\\","q":"\"],")") + "," + entry() +
                           R"( ] ,"after":[{},[],"]"]})";
  const auto whole = decode_manifest(good);
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_EQ(whole->size(), 3u);
  EXPECT_EQ(whole->files()[0].key, "F\xE2\x99\xAF min");

  const std::vector<std::string> bad{
      manifest_of(entry() + ","),                    // a comma with no entry after it
      manifest_of(entry() + "," + entry("", "-1")),  // the second entry's fault is named
      manifest_of(entry() + "}"),                    // the list closed as an object
      R"({"files":[)" + entry(),                     // cut off inside the list
      manifest_of(entry()) + "}",                    // one brace too many
      R"({"files":[],"files":[)" + entry() + "]}",   // a second list
      R"({"x":[1,],"files":[]})",                    // a fault before the list
      R"({"files":[)" + entry() + R"(],"x":"\q"})",  // a fault after it
  };
  for (const std::size_t window : {std::size_t{1}, std::size_t{300}, ManifestReader::kWindow}) {
    for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u, 100000u}) {
      const auto read = read_in_pieces(good, piece, window);
      ASSERT_TRUE(read) << read.error() << " piece " << piece << " window " << window;
      EXPECT_EQ(read->files(), whole->files()) << "piece " << piece << " window " << window;
      for (const auto& text : bad) {
        const auto once = decode_manifest(text);
        ASSERT_FALSE(once) << text;
        const auto cut = read_in_pieces(text, piece, window);
        ASSERT_FALSE(cut) << text << " piece " << piece << " window " << window;
        // A small window reads the entries of a text before the rest of it, as a large one cannot.
        if (window == ManifestReader::kWindow) {
          EXPECT_EQ(cut.error(), once.error()) << text;
        }
      }
    }
  }
  EXPECT_EQ(decode_manifest(manifest_of(entry() + "," + entry("", "-1"))).error(),
            "invalid manifest: files[1].bytes: expected an integer from 0 to 18446744073709551615, found -1");
  EXPECT_EQ(decode_manifest(R"({"files":[],"files":[)" + entry() + "]}").error(),
            R"(invalid manifest: duplicate field "files")");
}

TEST(ManifestDecode, TwentyThousandEntriesArriveInOrder) {
  std::string text = R"({"files":[)";
  for (int i = 0; i < 20000; ++i) {
    // The comma goes before each entry but the first, since JSON allows none after the last.
    if (i) text += ',';
    text += fmt::format(
        R"({{"sampleId":"id-{0}","packCode":"P{1}","path":"Folder/Sound {0}.wav","name":"Sound {0}","type":"LOOP",)"
        R"("instrument":"Drums","bpm":{2},"key":"C maj","bars":4,"bytes":{0},"sha256":"{3}"}})",
        i, i % 7, 60 + i % 100, std::string(64, 'f'));
  }
  text += "]}";
  auto decoded = decode_manifest(text);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->size(), 20000u);
  EXPECT_EQ((*decoded)[19999].sample_id, "id-19999");
  EXPECT_EQ((*decoded)[19999].bytes, 19999u);
  // Entry 12345 has bpm 60 + 45 = 105, so an entry in the wrong place would most likely show here.
  EXPECT_EQ((*decoded)[12345].bpm, 60 + 12345 % 100);
}

// Texts are kept where the reply has them unless they hold escapes; those are unescaped and kept
// apart, and member names are matched unescaped either way.
TEST(ManifestDecode, EscapedTextsAreUnescapedBesideTextsKeptAsWritten) {
  const std::string text =
      R"({"files":[)" + entry(R"(,"key":"F\u266f min")") + "," +
      R"({"sample\u0049d":"s\"2","packCode":"PK\\02","path":"a\/b.wav","name":"Tab\there","type":"SHOT",)"
      R"("instrument":"","bytes":3,"sha256":"x","key":"","bars":null})" +
      "," + entry(R"(,"bpm":90)") + "]}";
  auto decoded = decode_manifest(text);
  ASSERT_TRUE(decoded) << decoded.error();
  const auto files = decoded->files();
  ASSERT_EQ(files.size(), 3u);
  const ManifestFile plain{"s1",         "PK01",  "Drums/Kick 01.wav", "Kick 01",
                           "SHOT",       "Drums", std::nullopt,        std::nullopt,
                           std::nullopt, 12,      std::string(64, 'a')};
  ManifestFile sharp = plain;
  sharp.key = "F\xE2\x99\xAF min";
  EXPECT_EQ(files[0], sharp);
  // The empty key stays a present, empty string, while bars, given as null, is an empty optional.
  EXPECT_EQ(files[1], (ManifestFile{"s\"2", "PK\\02", "a/b.wav", "Tab\there", "SHOT", "", std::nullopt, "",
                                    std::nullopt, 3, "x"}));
  ManifestFile tempo = plain;
  tempo.bpm = 90;
  EXPECT_EQ(files[2], tempo);
}

// A name that is its file's name without the extension is kept once, in the path; every name still
// reads back exactly as it was given.
TEST(ManifestDecode, NamesReadBackExactlyWhetherOrNotThePathHoldsThem) {
  std::vector<ManifestFile> files;
  for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
           {"Drums/Kick 01.wav", "Kick 01"},
           {"Drums/Kick 01.wav", "Kick 01.wav"},
           {"Drums/Kick 01.wav", "Kick"},
           {"Kick.01.wav", "Kick.01"},
           {"Drums\\Snare.aif", "Snare"},
           {"Loops/.hidden", ".hidden"},
           {"Loops/Notes", "Notes"},
           {"Loops/Take.", "Take"},
           {"Loops/", ""},
           {"x.wav", ""},
       }) {
    ManifestFile f{"id", "PK", path, name, "SHOT", "", std::nullopt, std::nullopt, std::nullopt, 1, "h"};
    files.push_back(f);
  }
  EXPECT_EQ(Manifest(files).files(), files);
}

// Each listed file costs memory while a sync plans, so the count is bounded: exactly the limit
// decodes, one more is refused.
TEST(ManifestDecode, AtMostTheLimitOfFiles) {
  const std::string one =
      R"({"sampleId":"","packCode":"","path":"","name":"","type":"","instrument":"","bytes":0,"sha256":""})";
  std::string text = R"({"files":[)";
  // Room for one entry more than the limit, each with its comma, so that the text does not grow by
  // repeated copying. The 20 covers the ten characters of the opening and the two that close it.
  text.reserve(20 + (one.size() + 1) * (kMaxManifestFiles + 1));
  // Each entry is followed by a comma, including the last. The text at the limit drops that comma
  // before closing, and the text past the limit uses it to attach one more entry.
  for (std::size_t i = 0; i < kMaxManifestFiles; ++i) (text += one) += ',';
  const std::string at_limit = text.substr(0, text.size() - 1) + "]}";
  auto decoded = decode_manifest(at_limit);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->size(), kMaxManifestFiles);
  // The message spells the limit out, so changing kMaxManifestFiles means changing this text too.
  EXPECT_EQ(decode_manifest(text + one + "]}").error(), "invalid manifest: more than 200000 files");
}

}  // namespace
}  // namespace porvik

namespace porvik {
namespace {

// Unknown member names are checked for repeats as they come; 200,000 of them in one entry, or at the
// top, must take about as long as reading them (a check against every earlier name held the sync for
// hours).
TEST(ManifestDecode, ManyUnknownMembersAreReadOnceEach) {
  std::string members;
  // The longest member, such as ,"u199999":0, has 12 characters, so 200,000 of them stay below 2.4
  // million and fit without growing the string.
  members.reserve(3'000'000);
  for (int i = 0; i < 200'000; ++i) fmt::format_to(std::back_inserter(members), R"(,"u{}":0)", i);

  auto in_entry = decode_manifest(manifest_of(entry(members)));
  ASSERT_TRUE(in_entry) << in_entry.error();
  EXPECT_EQ(in_entry->size(), 1u);
  auto at_top = decode_manifest(R"({"files":[])" + members + "}");
  ASSERT_TRUE(at_top) << at_top.error();

  // Repeating the last name here and the first one below shows that a name is remembered both
  // right after it came and with 199,999 others in between.
  EXPECT_EQ(decode_manifest(manifest_of(entry(members + R"(,"u199999":1)"))).error(),
            R"(invalid manifest: files[0]: duplicate field "u199999")");
  EXPECT_EQ(decode_manifest(R"({"files":[])" + members + R"(,"u0":1})").error(),
            R"(invalid manifest: duplicate field "u0")");
}

}  // namespace
}  // namespace porvik
