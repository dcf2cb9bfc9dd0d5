// The site list read from file heads, and the names of new site files.
#include "SitesTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace sylvenet {
namespace {

using test::ReadBytes;
using test::TTempDir;
using test::WriteBytes;

void SaveSite(const std::string& path, const std::string& name, std::string* id = nullptr) {
    TSite site;
    site.Name = name;
    site.AddStack("Stack 1");
    site.SaveToFile(path);
    if (id) *id = site.Id;
}

TEST(SiteList, NaturalOrderAndWhatIsLeftOut) {
    TTempDir dir;
    std::string id10, id2, idAlpha, idUml;
    SaveSite(dir / "a.snsite", "Standort 10", &id10);
    SaveSite(dir / "b.snsite", "Standort 2", &id2);
    SaveSite(dir / "C.SNSITE", "Alpha", &idAlpha);
    SaveSite(dir / "umlaut.snsite", "Übersicht ü", &idUml);
    WriteBytes(dir / "noname.snsite", R"({"id":"n1","format":"sylvenet-site","version":1})");
    SaveSite(dir / "notes.txt", "Keine Endung");
    SaveSite(dir / "d.snsite.tmp", "Halb gespeichert");
    std::filesystem::create_directory(dir / "Gelöscht");
    SaveSite(dir / "Gelöscht/e.snsite", "Gelöscht");
    WriteBytes(dir / "empty.snsite", "");
    WriteBytes(dir / "other.snsite", R"({"id":"o","name":"Fremd","format":"other"})");
    std::filesystem::create_directory(dir / "dir.snsite");
    ASSERT_EQ(::mkfifo((dir / "fifo.snsite").c_str(), 0600), 0);

    ::alarm(20); // a FIFO that blocks the listing ends the test as a failure
    const std::vector<TSiteEntry> list = ListSites(dir.Path());
    ::alarm(0);
    const std::vector<TSiteEntry> expected = {
        {idAlpha, "Alpha", dir / "C.SNSITE"},          {"n1", "noname", dir / "noname.snsite"},
        {id2, "Standort 2", dir / "b.snsite"},         {id10, "Standort 10", dir / "a.snsite"},
        {idUml, "Übersicht ü", dir / "umlaut.snsite"},
    };
    EXPECT_EQ(list, expected);
}

TEST(SiteList, MissingFolderGivesAnEmptyList) {
    TTempDir dir;
    EXPECT_TRUE(ListSites(dir / "none").empty());
    WriteBytes(dir / "file", "x");
    EXPECT_TRUE(ListSites(dir / "file").empty());
    EXPECT_TRUE(ListSites(dir.Path() + "/").empty());
    SaveSite(dir / "x.snsite", "X");
    ASSERT_EQ(ListSites(dir.Path() + "/").size(), 1u);
    EXPECT_EQ(ListSites(dir.Path() + "/")[0].FileName, dir / "x.snsite");
}

TEST(SiteList, LargeSiteFileIsListedFromItsHead) {
    TTempDir dir;
    TSite site;
    site.Name = "Groß";
    site.AddStack("S")->ConfigText = std::string(20 * 1024 * 1024, 'x');
    site.SaveToFile(dir / "big.snsite");
    EXPECT_EQ(ReadFileHead(dir / "big.snsite").size(), SiteHeadBytes);
    const auto list = ListSites(dir.Path());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name, "Groß");
    EXPECT_EQ(list[0].Id, site.Id);
}

// The head ends inside a character: that character is dropped, what came
// before it is found.
TEST(SiteList, HeadCutInsideAMultiByteCharacter) {
    struct TCase {
        const char* Char;
        size_t BytesInHead; // of the character, at the end of the head
    };
    const TCase cases[] = {{"\xC3\xBC", 1},         {"\xE2\x82\xAC", 1}, {"\xE2\x82\xAC", 2},
                           {"\xF0\x9F\x98\x80", 3}, {"\xC3\xBC", 2},     {"\xF0\x9F\x98\x80", 4}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Char) + " " + std::to_string(c.BytesInHead));
        TTempDir dir;
        std::string text = R"({"id":"X","name":"N","format":"sylvenet-site","notes":")";
        text += std::string(SiteHeadBytes - c.BytesInHead - text.size(), 'a');
        text += c.Char;
        text += R"("})";
        WriteBytes(dir / "cut.snsite", text);
        const std::string head = ReadFileHead(dir / "cut.snsite");
        const bool whole = std::char_traits<char>::length(c.Char) == c.BytesInHead;
        EXPECT_EQ(head.size(), whole ? SiteHeadBytes : SiteHeadBytes - c.BytesInHead);
        EXPECT_TRUE(IsValidUtf8(head));
        const auto list = ListSites(dir.Path());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].Id, "X");
        EXPECT_EQ(list[0].Name, "N");
    }
}

// What lies beyond the head is read where the head does not show it: the
// list shows every file as it opens.
TEST(SiteList, WhatLiesBeyondTheHeadIsFound) {
    TTempDir dir;
    const std::string pad(SiteHeadBytes, ' ');
    WriteBytes(dir / "late name.snsite",
               R"({"id":"i1","format":"sylvenet-site",)" + pad + R"("name":"Spät"})");
    WriteBytes(dir / "late format.snsite",
               R"({"id":"i2","name":"Fern",)" + pad + R"("format":"sylvenet-site"})");
    const auto list = ListSites(dir.Path());
    const std::vector<TSiteEntry> expected = {{"i2", "Fern", dir / "late format.snsite"},
                                              {"i1", "Spät", dir / "late name.snsite"}};
    EXPECT_EQ(list, expected);
}

// The list names and lists every file as its load does, from the root
// object's own members, wherever in the file they are: a "name" or a
// "format" of a stack or group, or inside a text, never counts. A file the
// load takes for no site file is left out; a site file it refuses for its
// version or for damage after those members is listed, so that opening it
// tells the user why it cannot be opened.
TEST(SiteList, NamesAndListsEveryFileAsItsLoadDoes) {
    struct TCase {
        const char* What;
        std::string Text;                  // $P: a text that fills the head
        std::optional<std::string> Listed; // the name in the list; nothing: not listed
        bool Opens;
    };
    const std::string format = R"("format":"sylvenet-site")";
    const std::string stacks =
        R"("stacks":[{"id":"k1","name":"Kern","notes":""},{"id":"k2","name":"Etage"}])";
    const std::string groups = R"("groups":[{"id":"g1","name":"Drucker","members":[]}])";
    // Arrays n deep, inside the root object.
    const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    const std::vector<TCase> cases = {
        {"as this program writes it",
         R"({"id":"s1","name":"Zentrale",)" + format + R"(,"version":2,"notes":"",)" + stacks + "," + groups +
             "}",
         "Zentrale", true},
        {"keys sorted: groups before name",
         "{" + format + "," + groups + R"(,"id":"s1","name":"Zentrale","notes":"",)" + stacks +
             R"(,"version":2})",
         "Zentrale", true},
        {"name after the stacks and groups",
         R"({"id":"s1",)" + format + "," + stacks + "," + groups + R"(,"name":"Zentrale"})", "Zentrale",
         true},
        {"name beyond the head",
         R"({"id":"s1",)" + format + "," + stacks + "$P," + groups + R"(,"name":"Zentrale"})", "Zentrale",
         true},
        {"format beyond the head",
         R"({"id":"s1","name":"Zentrale",)" + stacks + "$P," + groups + "," + format + "}", "Zentrale", true},
        {"id, name and format beyond the head",
         "{" + stacks + "$P," + groups + R"(,"id":"s1","name":"Zentrale",)" + format + "}", "Zentrale", true},
        {"no site id, name beyond the head",
         "{" + format + "," + stacks + "$P," + groups + R"(,"name":"Zentrale"})", "Zentrale", true},
        {"no name: the file name", R"({"id":"s1",)" + format + "," + stacks + "," + groups + "}", "t", true},
        {"no name, one beyond the head inside a group",
         R"({"id":"s1",)" + format + "," + stacks + R"($P,"groups":[{"name":"Drucker"}]})", "t", true},
        {"an empty name", R"({"id":"s1","name":"",)" + format + "," + stacks + "}", "t", true},
        {"a null name", R"({"id":"s1","name":null,)" + format + "," + stacks + "}", "t", true},
        {"a name that is a number", R"({"id":"s1","name":42,)" + format + "}", "42", true},
        {"a name that is an object", R"({"id":"s1","name":{"name":"innen"},)" + format + "," + stacks + "}",
         "t", true},
        {"a name that is an array", R"({"id":"s1","name":["innen"],)" + format + "}", "t", true},
        {"a name with escapes", R"({"id":"s1","name":"Z\u00fcrich \"Nord\"",)" + format + "}", "Zürich \"Nord\"",
         true},
        {"the first of two names",
         R"({"id":"s1","name":"Erst",)" + format + "," + stacks + R"(,"name":"Zweit"})", "Erst", true},
        {"the first of two names, the second in the head",
         R"({"id":"s1",)" + format + "," + stacks + R"($P,"name":"Erst","name":"Zweit"})", "Erst", true},
        {"a name inside a text only",
         R"({"id":"s1","notes":"\"name\":\"Falsch\"",)" + format + "," + stacks + "}", "t", true},
        {"a format of a stack only", R"({"id":"s1","name":"Zentrale","stacks":[{"format":"sylvenet-site"}]})",
         std::nullopt, false},
        {"a format inside a text only",
         R"({"id":"s1","name":"Zentrale","notes":"sylvenet-site","x":{"format":"sylvenet-site"}})",
         std::nullopt, false},
        {"a format that is an array", R"({"id":"s1","name":"Zentrale","format":["sylvenet-site"]})",
         std::nullopt, false},
        {"another format", R"({"id":"s1","name":"Zentrale","format":"Sylvenet-Site"})", std::nullopt, false},
        {"the first of two formats counts",
         R"({"id":"s1","name":"Zentrale","format":"other",)" + stacks + "$P," + format + "}", std::nullopt,
         false},
        {"no format at all, the head filled", R"({"id":"s1","name":"Zentrale",)" + stacks + "$P}",
         std::nullopt, false},
        {"a root array", "[{" + format + R"(,"name":"Zentrale"}])", std::nullopt, false},
        {"no JSON", "sylvenet-site", std::nullopt, false},
        {"a newer version", R"({"id":"s1","name":"Zentrale",)" + format + R"(,"version":3})", "Zentrale",
         false},
        {"damaged after its members",
         R"({"id":"s1","name":"Zentrale",)" + format + R"(,"stacks":[{"id":"k1",}]})", "Zentrale", false},
        {"damaged after its members, no site id",
         R"({"name":"Zentrale",)" + format + R"(,"stacks":[{"id":"k1",}]})", "Zentrale", false},
        {"with a byte-order mark",
         "\xEF\xBB\xBF{" + format + "," + groups + R"(,"id":"s1","name":"Zentrale"})", "Zentrale", true},
        // A member repeated before the others are found: the first counts.
        {"a name repeated before the id and format",
         R"({"name":"Erst","id":"s1","name":"Zweit",)" + format + "}", "Erst", true},
        {"a format repeated before the others",
         R"({"format":"other","format":"sylvenet-site","id":"s1","name":"Zentrale"})", std::nullopt, false},
        {"a null name repeated", R"({"id":"s1","name":null,"name":"Zweit",)" + format + "}", "t", true},
        {"an empty site id repeated", R"({"id":"","id":"s2","name":"Zentrale",)" + format + "}", "Zentrale",
         true},
        {"a name repeated beyond the head, before the id",
         "{" + format + R"(,"name":"Erst",)" + stacks + R"($P,"name":"Zweit","id":"s1"})", "Erst", true},
        {"a name whose key holds an escape", R"({"id":"s1","n\u0061me":"Zentrale",)" + format + "}",
         "Zentrale", true},
        {"a name repeated with an escape in its key",
         R"({"name":"Erst","n\u0061me":"Zweit","id":"s1",)" + format + "}", "Erst", true},
        // What a skipped value holds must not end it early nor late.
        {"escaped quotes and backslashes before the name",
         R"({"id":"s1",)" + format + R"(,"notes":"C:\\ \"name\":\"Falsch\" \\\"x\\\\",)" + stacks +
             R"($P,"name":"Zentrale"})",
         "Zentrale", true},
        {"brackets inside the strings of a skipped value",
         R"({"id":"s1",)" + format + R"(,"x":{"a":"}]","b":["{[\"]",{"c":"]}"}],"d":"\\"},)" + stacks +
             R"($P,"name":"Zentrale"})",
         "Zentrale", true},
        {"a name and a format inside nested values after a long one",
         R"({"id":"s1",)" + stacks + R"($P,"x":{"y":[{"name":"Innen","format":"sylvenet-site"}]}})",
         std::nullopt, false},
        {"a name inside nested values after a long one",
         R"({"id":"s1",)" + format + "," + stacks + R"($P,"x":{"y":[[{"name":"Innen"}]]}})", "t", true},
        // A high surrogate escape without its low one is damage where it
        // stands, at the top of its range as well.
        {"a lone high surrogate escape before the name",
         R"({"id":"s1",)" + format + R"(,"notes":"\uDBFF",)" + stacks + R"($P,"name":"Zentrale"})", "t",
         false},
        {"a pair of surrogate escapes before the name",
         R"({"id":"s1",)" + format + R"(,"notes":"\uDBFF\uDFFF",)" + stacks + R"($P,"name":"Zentrale"})",
         "Zentrale", true},
        // Nesting beyond the load's limit is damage where it begins.
        {"nested too deep after its members",
         R"({"id":"s1","name":"Zentrale",)" + format + R"(,"x":)" + nested(SiteJsonMaxDepth) + "}", "Zentrale",
         false},
        {"nested too deep before the name",
         R"({"id":"s1",)" + format + R"(,"x":)" + nested(SiteJsonMaxDepth) + R"(,"name":"Zentrale"})", "t",
         false},
        {"nested to the limit before the name",
         R"({"id":"s1",)" + format + R"(,"x":)" + nested(SiteJsonMaxDepth - 1) + R"(,"name":"Zentrale"})",
         "Zentrale", true},
        // A file cut off: its members as far as they show.
        {"cut off after its members",
         R"({"id":"s1","name":"Zentrale",)" + format + R"(,"stacks":[{"id":"k1")", "Zentrale", false},
        {"cut off inside the name", R"({"id":"s1",)" + format + R"(,"name":"Zentr)", "t", false},
        {"cut off after its members, no site id", R"({"name":"Zentrale",)" + format + R"(,"version":1,)",
         "Zentrale", false},
        {"cut off beyond the head, before the name", R"({"id":"s1",)" + format + "," + stacks + "$P", "t",
         false},
        {"cut off beyond the head after a name that is a number",
         R"({"id":"s1",)" + format + "," + stacks + R"($P,"name":12)", "12", false},
    };
    const std::string pad(SiteHeadBytes, 'x');
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // $P after the stacks: the first stack's notes fill the head, which
        // then ends inside the stacks.
        std::string text = c.Text;
        const size_t mark = text.find("$P");
        const bool padded = mark != std::string::npos;
        if (padded) {
            text.erase(mark, 2);
            const std::string notes = R"("name":"Kern","notes":")";
            const size_t at = text.find(notes);
            ASSERT_NE(at, std::string::npos);
            text.insert(at + notes.size(), pad);
        }
        TTempDir dir;
        const std::string file = dir / "t.snsite";
        WriteBytes(file, text);
        ASSERT_EQ(padded, ReadFileHead(file).find(pad.substr(0, 1000)) != std::string::npos);

        std::unique_ptr<TSite> site;
        try {
            site = TSite::LoadFromFile(file);
        } catch (const ESiteError&) {
        }
        EXPECT_EQ(site != nullptr, c.Opens);

        const std::vector<TSiteEntry> list = ListSites(dir.Path());
        EXPECT_EQ(list.size(), c.Listed ? 1u : 0u); // and the cases after it are still looked at
        if (!c.Listed || list.size() != 1) continue;
        EXPECT_EQ(list[0].Name, *c.Listed);
        EXPECT_EQ(list[0].FileName, file);
        if (site) {
            EXPECT_EQ(list[0].Name, site->Name.empty() ? "t" : site->Name);
            EXPECT_EQ(list[0].Id, site->Id);
        }
    }
}

// A text is looked through many bytes at a step: an escape, a character of
// several bytes or the closing quote may lie at any place of a step, its
// last one too, with the rest of it in the next. The name is read as the
// load reads it, whether a skipped text or the name itself holds them.
TEST(SiteList, EscapesAtEveryPlaceOfALongText) {
    const std::string format = R"("format":"sylvenet-site")";
    const char* const pieces[] = {R"(\\)",     R"(\")", R"(\\\")",         R"(\"\\)",  R"(\n\r)",
                                  R"(\u00fc)", R"(\/)", R"(\uD83D\uDE00)", "\xC3\xBC", "\xF0\x9F\x98\x80"};
    for (const char* piece : pieces) {
        for (size_t at = 0; at < 40; ++at) {
            const std::string inner = std::string(at, 'x') + piece + std::string(20, 'y') + piece;
            for (const bool inName : {false, true}) {
                const std::string text =
                    inName ? R"({"id":"a","name":")" + inner + R"(",)" + format + "}"
                           : R"({"id":"a","notes":")" + inner + R"(","name":"N",)" + format + "}";
                SCOPED_TRACE(text);
                TJson doc;
                ASSERT_TRUE(ParseSiteJson(text, doc));
                const TSiteHeadline h = SiteHeadline(text);
                EXPECT_TRUE(h.Settled);
                EXPECT_TRUE(h.IsSite);
                EXPECT_EQ(h.Name, JsonStr(doc, "name"));
                EXPECT_EQ(h.WrittenId, "a");
            }
        }
    }
}

// 2^1024 - 2^970: the number half a step above the largest double, and the
// whole number just below it.
const std::string Infinite =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633028641"
    "66928879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700698555713669"
    "59622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";
const std::string BelowInfinite = Infinite.substr(0, Infinite.size() - 1) + "1";

// A value before the name that the load's parser refuses is damage there:
// the list does not see the name after it, as a scan of the load's own
// parser would not, while a value it takes lets the name be found. Each
// value once as a member of the root, once in a stack after a long text.
TEST(SiteList, SkippedValuesAreCheckedAsTheLoadChecksThem) {
    struct TCase {
        std::string Value;
        bool Valid;
    };
    const std::vector<TCase> cases = {
        {R"("plain")", true},
        {R"("\uD83D\uDE00 \u00fc\/\b\f\n\r\t\"\\")", true},
        {"\"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"", true},
        {"\"\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80\"", true},
        {R"("\uD800")", false},
        {R"("\uD800\u0041")", false},
        {R"("a\uDC00")", false},
        // Surrogate escapes at the edges of their ranges: a high one (D800
        // to DBFF) must be followed by the escape of a low one (DC00 to
        // DFFF); neither stands alone, nor a low one first.
        {R"("\uD800\uDC00")", true},
        {R"("\uDBFF\uDFFF")", true},
        {R"("\udbff\udc00")", true},
        {R"("\uD7FF\uE000")", true},
        {R"("\uDBFF")", false},
        {R"("\uDBFFx")", false},
        {R"("\uDBFF\u0041")", false},
        {R"("\uDBFF\uDBFF\uDC00")", false},
        {R"("\uDBFF\n")", false},
        {R"("\uDBFF\uE000")", false},
        {R"("\uD800\uDBFF")", false},
        {R"("\uDC00")", false},
        {R"("\uDFFF")", false},
        {R"("\uDFFF\uDBFF")", false},
        {R"("\uDC00\uD800")", false},
        {R"("\x")", false},
        {R"("\u12G4")", false},
        {"\"a\x01z\"", false},
        {"\"a\x1Fz\"", false},
        {"\"\xC0\x80\"", false},
        {"\"\xC1\xBF\"", false},
        {"\"\xE0\x9F\xBF\"", false},
        {"\"\xED\xA0\x80\"", false},
        {"\"\xF0\x8F\xBF\xBF\"", false},
        {"\"\xF4\x90\x80\x80\"", false},
        {"\"\xF5\x80\x80\x80\"", false},
        {"\"\xBF\"", false},
        {"\"\xC3z\"", false},
        {"1.7976931348623157e308", true},
        {"-1.7976931348623157e+308", true},
        {"0.001e311", true},
        {"1e-400", true},
        {"0.0e99999", true},
        {"18446744073709551616", true},
        {std::string(308, '9'), true},
        {"-0", true},
        {"0.5E+3", true},
        {"1.8e308", false},
        {"1e309", false},
        {"10e308", false},
        {"-1e400", false},
        {"0.01e311", false},
        {std::string(309, '9'), false},
        // From half a step above the largest double on (the tie rounds up),
        // a number is infinite; at that edge the digits far behind the
        // point must not decide, nor leading zeros after it mislead.
        {Infinite, false},
        {BelowInfinite + "." + std::string(900, '9'), true},
        {Infinite + "." + std::string(900, '0'), false},
        {"0.00000" + Infinite + "e314", false},
        {"0.00000" + BelowInfinite + "e314", true},
        {"-" + Infinite, false},
        {"-" + BelowInfinite + "0e-1", true},
        {"1e99999999999999999999", false},
        {"01", false},
        {"1.", false},
        {".5", false},
        {"-", false},
        {"+1", false},
        {"1e", false},
        {"1e+", false},
        {"-a", false},
        {"true", true},
        {"null", true},
        {"tru", false},
        {"nulL", false},
        {"NaN", false},
        {"'a'", false},
        {"[]", true},
        {"{}", true},
        {R"([1,"a",{"b":[null,true,false,{}]},[[]]])", true},
        {R"({"a":{"b":{"c":"]}"}},"d":[]})", true},
        {"[1,]", false},
        {"[1 2]", false},
        {R"({"a"})", false},
        {R"({"a":1,})", false},
        {"{1:2}", false},
        {"[}", false},
        {R"({"a":1])", false},
        {std::string("[\0]", 3), false},
    };
    const std::string format = R"("format":"sylvenet-site")";
    for (const TCase& c : cases) {
        for (const bool last : {false, true}) {
            const std::string text = last ? R"({"id":"a","stacks":[{"notes":")" + std::string(100, 'x') +
                                                R"(","x":)" + c.Value + R"(}],"name":"N",)" + format + "}"
                                          : R"({"id":"a","x":)" + c.Value + R"(,"name":"N",)" + format + "}";
            SCOPED_TRACE(text);
            TJson doc;
            ASSERT_EQ(ParseSiteJson(text, doc), c.Valid); // the case is what it says
            const TSiteHeadline h = SiteHeadline(text);
            EXPECT_TRUE(h.Settled);
            EXPECT_EQ(h.IsSite, c.Valid);
            EXPECT_EQ(h.Name, c.Valid ? "N" : "");
            EXPECT_EQ(h.WrittenId, "a");
        }
    }
}

// The load refuses a file whose values nest deeper than SiteJsonMaxDepth
// (the root object counting as 1) as damaged; the list stops there as at any
// damage: the members before it stay, those after it are not seen.
TEST(SiteList, ValuesNestedBeyondTheLimitAreDamage) {
    // levels of arrays or objects, one in the other, around a number
    const auto nested = [](int levels, bool objects) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            open += objects ? R"({"a":)" : "[";
            close += objects ? "}" : "]";
        }
        return open + "1" + close;
    };
    struct TCase {
        const char* What;
        std::string Text;
        bool IsSite;
        const char* Name; // "": the file name
    };
    const std::string format = R"("format":"sylvenet-site")";
    const int below = SiteJsonMaxDepth - 1; // levels below the root
    const std::string stack = R"({"id":"a",)" + format + R"(,"stacks":[{"id":"k1","notes":"x","x":)";
    const std::vector<TCase> cases = {
        {"arrays to the limit",
         R"({"id":"a",)" + format + R"(,"x":)" + nested(below, false) + R"(,"name":"N"})", true, "N"},
        {"objects to the limit",
         R"({"id":"a",)" + format + R"(,"x":)" + nested(below, true) + R"(,"name":"N"})", true, "N"},
        {"arrays beyond the limit",
         R"({"id":"a",)" + format + R"(,"x":)" + nested(below + 1, false) + R"(,"name":"N"})", true, ""},
        {"objects beyond the limit",
         R"({"id":"a",)" + format + R"(,"x":)" + nested(below + 1, true) + R"(,"name":"N"})", true, ""},
        // The stack object lies three levels deep.
        {"in a stack, to the limit", stack + nested(below - 2, false) + R"(}],"name":"N"})", true, "N"},
        {"in a stack, beyond the limit", stack + nested(below - 1, true) + R"(}],"name":"N"})", true, ""},
        {"the name nested beyond the limit, the format after it",
         R"({"id":"a","name":)" + nested(below + 1, false) + "," + format + "}", false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TSiteHeadline h = SiteHeadline(c.Text);
        EXPECT_TRUE(h.Settled);
        EXPECT_EQ(h.IsSite, c.IsSite);
        EXPECT_EQ(h.Name, c.Name);
        EXPECT_EQ(h.WrittenId, "a");

        TTempDir dir;
        WriteBytes(dir / "t.snsite", c.Text);
        const std::vector<TSiteEntry> list = ListSites(dir.Path());
        EXPECT_EQ(list.size(), c.IsSite ? 1u : 0u);
        if (list.size() == 1) {
            EXPECT_EQ(list[0].Name, *c.Name ? c.Name : "t");
        }
    }
}

// A long name is one long JSON string literal in the head (an umlaut takes six
// bytes there); it must still be found, not replaced by the file name.
TEST(SiteList, LongNameInTheHeadIsFound) {
    TTempDir dir;
    std::string name;
    for (int i = 0; i < 2000; ++i)
        name += "\xC3\xBC";
    std::string id;
    SaveSite(dir / "lang.snsite", name, &id);
    const auto list = ListSites(dir.Path());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Id, id);
    EXPECT_EQ(list[0].Name, name);
    const std::string plain(12000, 'x');
    EXPECT_EQ(JsonStringField(R"({"name":")" + plain + "\"}", "name"), plain);
}

TEST(SiteList, HeadKeepsAByteOrderMarkAndMendsBrokenBytes) {
    TTempDir dir;
    WriteBytes(dir / "bom.snsite", "\xEF\xBB\xBF{\"notes\":\"\xFF\xC3\",\"id\":\"b\",\"name\":\"Mit BOM\","
                                   "\"format\":\"sylvenet-site\"}");
    const std::string head = ReadFileHead(dir / "bom.snsite");
    EXPECT_EQ(head.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_TRUE(IsValidUtf8(head));
    EXPECT_NE(head.find("\"\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos);
    const auto list = ListSites(dir.Path());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name, "Mit BOM");
}

// Bytes that are no UTF-8 are read as U+FFFD wherever they lie in a file
// that is otherwise ASCII, eight bytes of which are looked at in one step; a
// sequence of a proper shape but a forbidden value (an overlong form) is
// left to the scan, which refuses it as the load's parser does.
TEST(SiteList, BytesThatAreNoUtf8AtEveryPlace) {
    struct TCase {
        const char* Bytes;
        const char* Name;
    };
    const TCase cases[] = {
        {"\xFF", "N"}, {"\xC3x", "N"}, {"\xE2\x82", "N"}, {"\xC0\x80", "t"}, {"\xC3\xBC", "N"}};
    for (const TCase& c : cases) {
        for (size_t at = 0; at < 20; ++at) {
            const std::string text = R"({"id":"a","format":"sylvenet-site","notes":")" + std::string(at, 'x') +
                                     c.Bytes + R"(","name":"N"})";
            SCOPED_TRACE(text);
            TTempDir dir;
            WriteBytes(dir / "t.snsite", text);
            const std::vector<TSiteEntry> list = ListSites(dir.Path());
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].Name, c.Name);
            EXPECT_EQ(list[0].Id, "a");
        }
    }
}

TEST(SiteList, JsonStringField) {
    struct TCase {
        const char* Text;
        const char* Key;
        const char* Expected;
    };
    const TCase cases[] = {
        {R"({"id":"abc","name":"N"})", "id", "abc"},
        {R"({"id" :	"x y"})", "id", "x y"},
        {R"({"id":"a\"b\\c"})", "id", "a\"b\\c"},
        {R"({"name":"Z\u00FCrich \uD83D\uDE00"})", "name", "Zürich \xF0\x9F\x98\x80"},
        {R"({"id":5,"x":{"id":"inner"}})", "id", "inner"}, // the first member with a string value
        {R"({"myid":"q"})", "id", ""},
        {R"({"name":"a\"id\":\"fake"})", "id", ""},
        {R"({"name":"cut)", "name", ""},
        {R"({"name":"\uD800"})", "name", ""}, // no valid string
        {R"({"name":"bad \x"})", "name", ""},
        {R"({"ID":"upper"})", "id", ""},
        {"", "id", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(JsonStringField(c.Text, c.Key), c.Expected);
    }
}

// The root object's own "id" only, read as the load reads it; what the text
// does not show (the member missing or of another kind, a cut head) is none.
TEST(SiteList, WrittenSiteId) {
    struct TCase {
        std::string Text;
        std::optional<std::string> Expected;
    };
    const std::vector<TCase> cases = {
        {R"({"id":"abc","name":"N"})", "abc"},
        {R"( { "name" : "N" , "id" :	"x y" } )", "x y"},
        {R"({"id":"a\"b\\c\n"})", "a\"b\\c\n"},
        {R"({"id":"B\u00fcro"})", "B\xC3\xBCro"},
        {R"({"id":""})", ""},
        {R"({"stacks":[{"id":"s1"}],"groups":[{"id":"g1"}],"id":"site"})", "site"},
        {R"({"x":{"id":"inner"},"y":[["id",{"id":"deep"}]],"id":"site"})", "site"},
        {R"({"id":"first","id":"second"})", "first"},
        {R"({"stacks":[{"id":"s1"}]})", std::nullopt},
        {R"({"id":5,"x":{"id":"inner"}})", std::nullopt},
        {R"({"id":null})", std::nullopt},
        {R"({"id":{"id":"inner"}})", std::nullopt},
        {R"({"id":["a"]})", std::nullopt},
        {R"({"name":"a\"id\":\"fake"})", std::nullopt},
        {R"({"ID":"upper"})", std::nullopt},
        {R"({"stacks":[{"id":"s1"},)", std::nullopt}, // cut before the id
        {R"({"id":"cut)", std::nullopt},
        {R"({"id":"ok","name":"cut)", "ok"}, // a head: what follows does not matter
        {R"([{"id":"in an array"}])", std::nullopt},
        {R"("id")", std::nullopt},
        {"\xEF\xBB\xBF{\"id\":\"bom\"}", "bom"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"id\":\"bom\"}", std::nullopt}, // as the load: no JSON
        {"", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(WrittenSiteId(c.Text), c.Expected);
    }
}

// The list reads past the head only where the head leaves the root's
// members open: a head cut before them must not settle them, while a text
// that shows them all, the root's end, or damage that more bytes cannot
// mend, does.
TEST(SiteList, SiteHeadlineSettlesOnlyWhatMoreBytesCannotChange) {
    struct TCase {
        std::string Text;
        bool Settled, IsSite;
        const char* Name;
        std::optional<std::string> Id;
    };
    const std::string site = R"("format":"sylvenet-site")";
    const std::vector<TCase> cases = {
        {R"({"id":"a","name":"N",)" + site, true, true, "N", "a"}, // a head cut after all three
        {R"({"id":"a",)" + site + R"(,"stacks":[{"name":"K"},{"name":"L")", false, true, "", "a"},
        {R"({"id":"a","name":"N","stacks":[{"format":"sylvenet-site")", false, false, "N", "a"},
        {R"({"id":"a","name":"N","notes":"cut)", false, false, "N", "a"},
        {R"({"id":"a","name":"N","notes":"cut \u00)", false, false, "N", "a"},
        {R"({"id":"a","name":"N","sshport":12)", false, false, "N", "a"},
        {R"({"id":"a","name":"N","x":tr)", false, false, "N", "a"},
        {R"({"id":"a","name":"N","x")", false, false, "N", "a"},
        // A number at the end of a head may go on: taken, as the whole text
        // holds it, but settling nothing.
        {R"({"id":"a",)" + site + R"(,"name":12)", false, true, "12", "a"},
        {R"({"id":"a",)" + site + R"(,"name":-1.5e)", false, true, "", "a"},
        {R"({"id":"a","na)", false, false, "", "a"},
        {"{", false, false, "", std::nullopt},
        {"", false, false, "", std::nullopt},
        {R"({"id":"a","name":"N","x":trx,)" + site + "}", true, false, "N", "a"}, // damage
        {R"({"id":"a","name":"N","stacks":[{"id":"k",}],)" + site + "}", true, false, "N", "a"},
        {R"({"id":"a","name":"N","x":1 "cut)", true, false, "N", "a"}, // damage, whatever follows it
        {R"({"id":"a","name":"N","x":[tru)", false, false, "N", "a"},
        {R"({"id":"a","name":"N"})", true, false, "N", "a"}, // the root's end
        {R"({"id":"a","name":"N"}  )", true, false, "N", "a"},
        {"{" + site + R"(,"groups":[{"id":"g","name":"G"}],"stacks":[]})", true, true, "", std::nullopt},
        {"{" + site + R"(,"name":{"name":"G"},"id":["a"])", true, true, "", std::nullopt},
        {R"({"name":42,"id":7,)" + site, true, true, "42", std::nullopt},
        {R"([{"id":"a","name":"N",)" + site, true, false, "", std::nullopt},
        {"sylvenet-site", true, false, "", std::nullopt},
        {"\xEF\xBB\xBF{" + site + R"(,"id":"b","name":"N"})", true, true, "N", "b"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{" + site + R"(,"id":"b","name":"N"})", true, false, "", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TSiteHeadline h = SiteHeadline(c.Text);
        EXPECT_EQ(h.Settled, c.Settled);
        EXPECT_EQ(h.IsSite, c.IsSite);
        EXPECT_EQ(h.Name, c.Name);
        EXPECT_EQ(h.WrittenId, c.Id);
    }
}

// The list reads the whole file only when the head does not settle the id:
// a file too large to be read whole is listed by its head when that shows a
// site id that stays, even after the groups. One that shows none is read on,
// here only to the first NUL byte of its holes: damage, which the load
// refuses, so that the list gives it the id for a damaged file.
TEST(SiteList, AHeadThatShowsTheSiteIdIsEnoughForTheList) {
    // A sparse file larger than any process can hold; tmpfs allows one.
    std::string folder = "/dev/shm/sylvenet-sites-XXXXXX";
    if (!::mkdtemp(folder.data())) GTEST_SKIP() << "no /dev/shm";
    struct TRemove {
        std::string Path;
        ~TRemove() {
            std::error_code ec;
            std::filesystem::remove_all(Path, ec);
        }
    } remove{folder};
    const auto huge = [&](const std::string& name, const std::string& head) {
        const std::string path = folder + "/" + name;
        WriteBytes(path, head);
        return ::truncate(path.c_str(), off_t(1) << 60) == 0;
    };
    const std::string tail = R"(,"stacks":[{"id":"k1","notes":")";
    if (!huge("a.snsite", R"({"format":"sylvenet-site","id":"plain","name":"A")" + tail))
        GTEST_SKIP() << "no sparse file of that size";
    ASSERT_TRUE(huge("b.snsite",
                     R"({"format":"sylvenet-site","groups":[{"id":"g1"}],"id":"sorted","name":"B")" + tail));
    ASSERT_TRUE(huge("c.snsite", R"({"format":"sylvenet-site","name":"C")" + tail));
    ASSERT_TRUE(huge("d.snsite", R"({"format":"sylvenet-site","id":"","name":"D")" + tail));
    const std::vector<TSiteEntry> list = ListSites(folder);
    const std::vector<TSiteEntry> expected = {{"plain", "A", folder + "/a.snsite"},
                                              {"sorted", "B", folder + "/b.snsite"},
                                              {DamagedSiteId("c.snsite"), "C", folder + "/c.snsite"},
                                              {DamagedSiteId("d.snsite"), "D", folder + "/d.snsite"}};
    EXPECT_EQ(list, expected);
}

TEST(SiteList, UniqueSiteFileNameCleansTheName) {
    const std::string a200(200, 'a');
    std::string ae100;
    for (int i = 0; i < 100; ++i)
        ae100 += "ä";
    std::string ae300 = ae100 + ae100 + ae100;
    struct TCase {
        std::string Name;
        std::string Expected; // file name in the folder
    };
    const TCase cases[] = {
        {"Zentrale", "Zentrale.snsite"},
        {"Haus: Nord / Keller", "Haus_ Nord _ Keller.snsite"},
        {"...", "Standort.snsite"},
        {"   ", "Standort.snsite"},
        {"", "Standort.snsite"},
        {" . . ", "Standort.snsite"},
        {"..Lager..", "Lager.snsite"},
        {"../../etc", "_.._etc.snsite"},
        {"..", "Standort.snsite"},
        {"a/b", "a_b.snsite"},
        {"/", "_.snsite"},
        {"a\\b*c?d|e<f>g\"h:i", "a_b_c_d_e_f_g_h_i.snsite"},
        {" \tName\x01X\x1F\x7FY\r\n", "Name_X_\x7FY.snsite"},
        {"Zürich Süd", "Zürich Süd.snsite"},
        {std::string(300, 'a'), a200 + ".snsite"},
        {ae300, ae100 + ".snsite"},
        {"b" + ae300, "b" + ae100.substr(0, 198) + ".snsite"},               // 199 bytes: no half "ä"
        {std::string(199, 'a') + ".bbb", std::string(199, 'a') + ".snsite"}, // no point left at the end
    };
    TTempDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = UniqueSiteFileName(dir.Path(), c.Name, "");
        EXPECT_EQ(path, dir / c.Expected);
        EXPECT_EQ(std::filesystem::path(path).parent_path().string(), dir.Path());
        EXPECT_LE(std::filesystem::path(path).filename().string().size(), 255u);
        // The name can really be created there.
        WriteBytes(path, "x");
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / c.Expected));
        std::filesystem::remove(path);
    }
}

TEST(SiteList, UniqueSiteFileNameNumbersTakenNames) {
    TTempDir dir;
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "Standort", ""), dir / "Standort.snsite");
    WriteBytes(dir / "Standort.snsite", "");
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "Standort", ""), dir / "Standort (2).snsite");
    WriteBytes(dir / "Standort (2).snsite", "");
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "..", ""), dir / "Standort (3).snsite");
    // The site's own file may be kept; a name that differs only in letter
    // case is another file here and stays taken.
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "Standort", dir / "Standort.snsite"), dir / "Standort.snsite");
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "Standort", dir / "STANDORT.SNSITE"),
              dir / "Standort (3).snsite");
    WriteBytes(dir / "zentrale.snsite", "");
    WriteBytes(dir / "Zentrale.snsite", "");
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "Zentrale", dir / "zentrale.snsite"),
              dir / "Zentrale (2).snsite");
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "zentrale", dir / "zentrale.snsite"), dir / "zentrale.snsite");
    // The own file reached through a link or another spelling of its folder
    // is the same file.
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "Zentrale", dir.Path() + "/./Zentrale.snsite"),
              dir / "Zentrale.snsite");
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "Standort", dir / "Standort (2).snsite"),
              dir / "Standort (2).snsite");
    // A folder or a dangling link of that name is taken as well.
    std::filesystem::create_directory(dir / "Ordner.snsite");
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "Ordner", ""), dir / "Ordner (2).snsite");
    ASSERT_EQ(::symlink("nowhere", (dir / "Link.snsite").c_str()), 0);
    EXPECT_EQ(UniqueSiteFileName(dir.Path(), "Link", ""), dir / "Link (2).snsite");
    // A folder given with a trailing slash gives the same paths.
    EXPECT_EQ(UniqueSiteFileName(dir.Path() + "/", "Neu", ""), dir / "Neu.snsite");
}

} // namespace
} // namespace sylvenet
