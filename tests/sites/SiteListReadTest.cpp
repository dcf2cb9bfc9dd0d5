// How the site list reads a file where it lies: piece by piece, no further
// than its scan needs, and again when the file changes meanwhile.
#include "SitesTestSupport.h"

#include "sites/SiteJson.h"
#include "sites/SiteListScan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

namespace sylvenet {
namespace {

using test::ReadBytes;
using test::TListOpsGuard;
using test::TTempDir;
using test::WriteBytes;

const std::string Format = R"("format":"sylvenet-site")";

// The entry the list must show for the file as it is now: what its load
// gives, or, for a file the load refuses, the name and id the case expects.
struct TExpected {
    std::string Name;              // "": the load's
    std::optional<std::string> Id; // nothing: the load's
};

void ExpectListedAsLoaded(const std::string& file, const std::vector<TSiteEntry>& list,
                          const TExpected& expected = {}) {
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].FileName, file);
    std::unique_ptr<TSite> site;
    try {
        site = TSite::LoadFromFile(file);
    } catch (const ESiteError&) {
    }
    if (!expected.Id || expected.Name.empty()) {
        ASSERT_NE(site, nullptr) << "the case is meant to load";
    }
    EXPECT_EQ(list[0].Id, expected.Id ? *expected.Id : site->Id);
    EXPECT_EQ(list[0].Name, !expected.Name.empty() ? expected.Name : site->Name.empty() ? "t" : site->Name);
}

// Counts the bytes the list reads, and runs after (may be empty) once after
// the first read.
struct TReadSpy {
    TListOpsGuard Guard;
    uint64_t Bytes = 0;
    int Reads = 0;

    explicit TReadSpy(std::function<void()> after = {}) {
        SiteListOps().Read = [this, pread = SiteListOps().Read, after](int fd, void* data, size_t size,
                                                                       off_t at) {
            const ssize_t n = pread(fd, data, size, at);
            if (n > 0) Bytes += static_cast<uint64_t>(n);
            if (++Reads == 1 && after) after();
            return n;
        };
    }
};

// A file whose damage the scan finds is read no further and hashed not at
// all: the load refuses it, and the list gives it the id for a damaged file.
// Bytes that JSON allows nowhere there (a NUL, as the holes of a sparse
// file read, or another control byte) are found at the first look; damage
// of another kind where the id is derived only when the file is read again
// with every check, which stops there. A file that shows a site id that
// stays is read no further than that; one without damage and without an id
// is read whole for its id, once more where the first look passed values
// unchecked.
TEST(SiteListRead, AFileIsReadNoFurtherThanItsDamage) {
    const std::string filler(2 * 1024 * 1024, 'x');
    const std::string stacks = R"("stacks":[{"id":"k1","notes":")";
    const std::string head = "{" + Format + R"(,"name":"S",)" + stacks;
    struct TCase {
        const char* What;
        std::string Text;
        std::optional<std::string> Id; // nothing: the load's
        uint64_t ReadAtLeast, ReadAtMost;
    };
    const std::string nulInHead = head + std::string(1, '\0') + filler + R"("}]})";
    const std::string blankId =
        R"({"id":"","name":"S",)" + Format + "," + stacks + "\x01" + filler + R"("}]})";
    const std::string nulBeyond = head + filler + R"("},)" + std::string(1, '\0') + filler + "]}";
    const std::string commaBeyond = head + filler + R"(",}],"x":")" + filler + R"("})";
    const std::string idBeyond =
        R"({"id":"s1","name":"S",)" + Format + "," + stacks + filler + R"(",}],"x":")" + filler + R"("})";
    const std::string whole = head + filler + R"("}]})";
    const std::string damaged = DamagedSiteId("t.snsite");
    const uint64_t piece = SiteListBufferBytes, damageAt = head.size() + filler.size();
    const std::vector<TCase> cases = {
        {"no site id, a NUL byte in a text in the head", nulInHead, damaged, 0, SiteHeadBytes},
        {"an id that does not stay, a control byte after the members", blankId, damaged, 0, SiteHeadBytes},
        {"no site id, a NUL byte between values beyond the head", nulBeyond, damaged, 0, damageAt + piece},
        {"no site id, a comma before a brace beyond the head", commaBeyond, damaged, 0,
         commaBeyond.size() + damageAt + piece},
        {"an id that stays, damage beyond the head", idBeyond, "s1", 0, SiteHeadBytes},
        {"no site id and no damage", whole, std::nullopt, whole.size(), 2 * whole.size()},
        {"no site id, cut off", whole.substr(0, damageAt),
         LoadedSiteId(nullptr, "t.snsite", whole.substr(0, damageAt)), damageAt, 2 * damageAt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string file = dir / "t.snsite";
        WriteBytes(file, c.Text);
        TReadSpy spy;
        const std::vector<TSiteEntry> list = ListSites(dir.Path());
        EXPECT_GE(spy.Bytes, c.ReadAtLeast);
        EXPECT_LE(spy.Bytes, c.ReadAtMost);
        if (c.Id) {
            EXPECT_THROW(TSite::LoadFromFile(file), ESiteError); // the case is what it says
        }
        ExpectListedAsLoaded(file, list, {c.Id ? "S" : "", c.Id});
    }
}

// A file cut or written anew in place while the list reads it (a sync tool)
// is read again: the list shows it as the file now is, as its load does, or,
// where the load refuses it, as its damage shows; never a mix of the two,
// and the id of a file without one from its bytes as they now are.
TEST(SiteListRead, AFileChangedWhileItIsReadIsListedAsItNowIs) {
    const std::string notes(40 * 1024, 'x');
    const std::string spaces(100 * 1024, ' ');
    const std::string unnamed = "{" + Format + R"(,"name":"K"})";
    struct TCase {
        const char* What;
        bool AtOpening; // else after the first read, the head
        std::string Before;
        std::function<void(const std::string& file)> Change;
        TExpected Now;
    };
    const std::vector<TCase> cases = {
        {"written anew after the head was read",
         false,
         "{" + Format + R"(,"id":"a","notes":")" + notes + R"(","name":"Alt"})",
         [&](const std::string& f) {
             WriteBytes(f, "{" + Format + R"(,"id":"b","name":"Neuer","notes":")" + notes + R"("})");
         },
         {}},
        {"cut after the head was read",
         false,
         "{" + Format + R"(,"id":"a","notes":")" + notes + R"(","name":"Alt"})",
         [](const std::string& f) { ASSERT_EQ(::truncate(f.c_str(), 20000), 0); },
         {"t", "a"}},
        {"no site id, grown after the head was read",
         false,
         unnamed + spaces,
         [&](const std::string& f) { WriteBytes(f, unnamed + spaces + spaces); },
         {}},
        {"no site id, cut at the opening",
         true,
         unnamed + spaces,
         [&](const std::string& f) {
             ASSERT_EQ(::truncate(f.c_str(), static_cast<off_t>(unnamed.size())), 0);
         },
         {}},
        {"written anew at the opening, longer and without a site id",
         true,
         R"({"id":"a","name":"Kurz",)" + Format + "}",
         [&](const std::string& f) {
             WriteBytes(f, "{" + Format + R"(,"notes":")" + notes + R"(","name":"Lang"})");
         },
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string file = dir / "t.snsite";
        WriteBytes(file, c.Before);
        int changes = 0;
        const auto change = [&] {
            if (changes != 0) return;
            ++changes;
            c.Change(file);
        };
        TReadSpy spy(c.AtOpening ? std::function<void()>() : change);
        if (c.AtOpening) SiteListOps().Opened = [&](const std::string&) { change(); };
        const std::vector<TSiteEntry> list = ListSites(dir.Path());
        EXPECT_EQ(changes, 1);
        ExpectListedAsLoaded(file, list, c.Now);
    }
}

// What straddles the end of a piece the list reads (a member's name, a value
// it keeps, an escape, a character of several bytes, a number) is read as
// the load reads it, wherever the end falls in it; a value larger than the
// list's buffer as well.
TEST(SiteListRead, WhatStraddlesTheEndOfAPieceIsReadAsTheLoadReadsIt) {
    const std::string longName(3 * SiteListBufferBytes, 'n');
    const std::vector<std::string> members = {
        R"("name":"Z\u00fcrich \"Nord\"")",
        R"("\u006e\u0061\u006d\u0065":"N")",
        R"("name":-12.5e1)",
        "\"name\":\"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\"",
        R"("name":"\uDBFF\uDFFF")",
        R"("\u0066\u006f\u0072\u006d\u0061\u0074":"sylvenet-site")",
        R"("id":"Standort-\u00dcbersicht","name":"N")",
        R"("x":"\\\"\\",  "name"  :  "N")",
        R"("x":1.7976931348623157e308,"name":"N")",
        R"("name":")" + longName + "\"",
        "\"" + std::string(2 * SiteListBufferBytes, 'k') + R"(":1,"name":"N")",
    };
    // Without a site id before the member, so that the list reads to the
    // root's end and derives the id from bytes on both sides of the end.
    const std::string head = R"({"notes":")";
    for (const std::string& member : members) {
        for (size_t before = 0; before <= std::min<size_t>(member.size(), 48) + 1; ++before) {
            // The member starts before bytes ahead of the head's end.
            std::string text =
                head + std::string(SiteHeadBytes - before - head.size() - 2, 'p') + "\"," + member;
            ASSERT_EQ(text.size() - member.size(), SiteHeadBytes - before);
            text += R"(,"stacks":[],)" + Format + "}";
            SCOPED_TRACE(member.substr(0, 60) + " from " + std::to_string(before) + " before the head's end");
            TTempDir dir;
            const std::string file = dir / "t.snsite";
            WriteBytes(file, text);
            ExpectListedAsLoaded(file, ListSites(dir.Path()));
        }
    }
}

// Bytes that start no well-formed UTF-8 sequence are read as U+FFFD, also
// where a piece the list reads ends inside them, while a sequence of the
// proper shape but a forbidden value is damage; the id of a file without
// one is derived from its bytes as they lie in the file, not as mended.
TEST(SiteListRead, BytesThatAreNoUtf8AcrossTheEndOfAPiece) {
    struct TCase {
        const char* Bytes;
        const char* Name; // "t": the file's, as the scan stops at damage
        bool Loads;
    };
    const TCase cases[] = {
        {"\xFF", "N", false},
        {"\xC3x", "N", false},
        {"\xE2\x82", "N", false},
        {"\xF0\x9F\x98", "N", false},
        {"\x80\x80\x80\x80\x80", "N", false},
        {"\xC0\x80", "t", false},
        {"\xED\xA0\x80", "t", false},
        {"\xF0\x9F\x98\x80", "N", true},
    };
    const std::string tail = std::string(2 * SiteListBufferBytes, 'y') + R"(","name":"N"})";
    // Without and with an array before the text, which the first look
    // passes unchecked: the id is then hashed while the file is read again,
    // else from what the first look read.
    for (const std::string& before : {std::string(), std::string(R"("stacks":[{}],)")}) {
        const std::string head = "{" + Format + "," + before + R"("notes":")";
        for (const TCase& c : cases) {
            for (size_t ahead = 0; ahead <= 6; ++ahead) {
                const std::string text =
                    head + std::string(SiteHeadBytes - ahead - head.size(), 'x') + c.Bytes + tail;
                SCOPED_TRACE(std::to_string(std::string_view(c.Bytes).size()) + " bytes from " +
                             std::to_string(ahead) + " before the head's end, name " + c.Name + ", " +
                             before);
                TTempDir dir;
                const std::string file = dir / "t.snsite";
                WriteBytes(file, text);
                if (c.Loads) {
                    ExpectListedAsLoaded(file, ListSites(dir.Path()));
                } else {
                    const std::string id =
                        *c.Name == 't' ? DamagedSiteId(file) : LoadedSiteId(nullptr, file, text);
                    ExpectListedAsLoaded(file, ListSites(dir.Path()), {c.Name, id});
                }
            }
        }
    }
}

// A text handed out in pieces of the given sizes in turn, as a file is
// read into a window that moves on.
class TPieces final : public TScanText {
  public:
    TPieces(std::string text, std::vector<size_t> sizes) : FText(std::move(text)), FSizes(std::move(sizes)) {}

    bool More(const char* from, const char*& begin, const char*& end) override {
        FWindow.erase(0, from ? static_cast<size_t>(from - FWindow.data()) : FWindow.size());
        const size_t n = std::min(FSizes[FNext++ % FSizes.size()], FText.size() - FAt);
        FWindow.append(FText, FAt, n);
        FAt += n;
        begin = FWindow.data();
        end = begin + FWindow.size();
        return n != 0;
    }

  private:
    const std::string FText;
    const std::vector<size_t> FSizes;
    std::string FWindow;
    size_t FAt = 0, FNext = 0;
};

// The list's first look passes arrays and objects by their strings, escapes
// and brackets alone: wherever their parts fall in its steps of 64 bytes and
// in the pieces it reads, it ends each where the load's parser does, and
// finds the members after it as a scan with every check does.
TEST(SiteListRead, AQuickLookEndsEveryValueWhereTheParserDoes) {
    std::vector<std::string> values = {
        R"(["\\"])",
        R"(["\\\""])",
        R"(["\""])",
        R"(["x\\\\\"y"])",
        R"(["]}[{",{"a":"{[\""}])",
        R"({"a":[{"b":"}"}],"c":"\\","d":"\u005c"})",
        R"([[[]],{},[{}],[[[[{"e":[]}]]]]])",
        R"(["\/\b\f\n\r\t\u00fc\uD83D\uDE00"])",
        "[\"B\xC3\xBCro \xE2\x82\xAC\", 1.5e3, -0, true, false, null]",
        "{\n\t\"a\" : [ 1 ,\r\n 2 ] ,\n \"b\" : { }\n}",
        // Steps without a quote, outside strings.
        "[" + std::string(100, '[') + std::string(100, ']') + "]",
        "[1" +
            [] {
                std::string numbers;
                for (int i = 0; i < 60; ++i)
                    numbers += ",-1.5e3";
                return numbers;
            }() +
            "]",
    };
    // Runs of escaped backslashes, before a closing quote and before an
    // escaped one, of every length up to past a step.
    for (size_t n = 1; n <= 70; ++n) {
        values.push_back("[\"" + std::string(2 * n, '\\') + "\"]");
        values.push_back("[\"" + std::string(2 * n, '\\') + "\\\"\"]");
    }
    const std::string head = R"({"id":"s1",)" + Format + R"(,"stacks":[")";
    const std::vector<std::vector<size_t>> readings = {{1 << 20}, {100, 7, 64, 1}, {63}, {65, 129}};
    for (const std::string& value : values) {
        for (size_t shift = 0; shift < 66; ++shift) {
            const std::string text =
                head + std::string(shift, 'p') + "\"," + value + R"(],"name":"N","groups":[]})";
            const TRootMembers whole = ScanRootMembers(text, SiteHeadMembers);
            for (const std::vector<size_t>& sizes : readings) {
                SCOPED_TRACE(value.substr(0, 40) + " shifted by " + std::to_string(shift) + " in pieces of " +
                             std::to_string(sizes[0]));
                TPieces quickText(text, sizes), exactText(text, sizes);
                TRootScan quick(quickText, SiteHeadMembers, TRootScanChecks::Quick);
                TRootScan exact(exactText, SiteHeadMembers);
                const TRootMembers& seen = quick.Run();
                EXPECT_EQ(seen.Members, whole.Members);
                EXPECT_FALSE(seen.Damaged);
                EXPECT_EQ(seen.UncheckedAfter, 1u << 2); // the stacks, after the id and the format
                EXPECT_EQ(exact.Run().Members, whole.Members);
            }
        }
    }
}

// What the first look checks in the values it passes: the bytes JSON allows
// nowhere there (a control byte in a string, or outside one but white
// space; a byte above 127 or a backslash outside a string) are damage where
// they stand, wherever they fall in its steps and in the pieces it reads.
TEST(SiteListRead, AQuickLookFindsTheBytesJsonAllowsNowhere) {
    const std::vector<std::string> values = {
        "[\"a\tb\"]",  std::string("[\"a\0b\"]", 7),
        "[\"a\x1F\"]", std::string("[1,\0]", 5),
        "[1,\x01]",    "[1,\xC3\xBC]",
        "[1,\\\"a\"]", "{\"a\":\x80}",
    };
    const std::string head = R"({"id":"s1",)" + Format + R"(,"stacks":[")";
    for (const std::string& value : values) {
        for (size_t shift = 0; shift < 66; ++shift) {
            const std::string text = head + std::string(shift, 'p') + "\"," + value + R"(],"name":"N"})";
            for (const std::vector<size_t>& sizes :
                 std::vector<std::vector<size_t>>{{1 << 20}, {100, 7, 64, 1}}) {
                SCOPED_TRACE(value + " shifted by " + std::to_string(shift));
                TPieces pieces(text, sizes);
                TRootScan quick(pieces, SiteHeadMembers, TRootScanChecks::Quick);
                const TRootMembers& seen = quick.Run();
                EXPECT_TRUE(seen.Damaged);
                EXPECT_FALSE(seen.Members.contains("name"));
            }
        }
    }
}

// Damage inside an array or object before the name: the name after it is
// not seen, as the load's parser never reaches it; whether the first look
// finds the damage itself or passes it and the file is read again.
TEST(SiteListRead, DamageInAValuePassedQuicklyHidesWhatFollows) {
    const std::vector<std::string> damaged = {
        "[\"a\tb\"]",
        std::string("[\"a\0b\"]", 7),
        std::string("[1,\0]", 5),
        "[1,\xC3\xBC]",
        "[1,\\\"a\"]",
        R"([{"id":"k1",}])",
        "[1 2]",
        "[1,]",
        R"(["\x"])",
        R"(["\uDBFF"])",
        "[tru]",
        "[01]",
        "[\"\xC0\x80\"]",
        "[1e309]",
        R"({"a" 1})",
        "[}",
    };
    for (const std::string& value : damaged) {
        for (const bool withId : {true, false}) {
            const std::string text = std::string("{") + (withId ? R"("id":"s1",)" : "") + Format +
                                     R"(,"stacks":[")" + std::string(3000, 'x') + "\"," + value +
                                     R"(],"name":"N"})";
            SCOPED_TRACE(value + (withId ? " with a site id" : " without a site id"));
            TTempDir dir;
            const std::string file = dir / "t.snsite";
            WriteBytes(file, text);
            EXPECT_THROW(TSite::LoadFromFile(file), ESiteError); // the case is what it says
            const std::vector<TSiteEntry> list = ListSites(dir.Path());
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].Name, "t");
            EXPECT_EQ(list[0].Id, withId ? "s1" : DamagedSiteId(file));
        }
    }
}

} // namespace
} // namespace sylvenet
