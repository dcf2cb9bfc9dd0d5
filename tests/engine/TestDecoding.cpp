/*
 * Tests the text decoding helpers. BytesToText picks UTF-8 or Windows-1252 for raw bytes, and each
 * result here is checked to be valid UTF-8. IsValidUtf8 checks sequence structure, and
 * Utf8CompleteLength reports how many leading bytes end on a whole character. FindCliErrors
 * collects error lines from device output, and ReadTextFile decodes a file or throws EFileError
 * for paths it cannot read as a regular file.
 */
#include "engine/Core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace sylvenet;

namespace {
// Builds a byte string from int values so bytes above 0x7F can be written without string escapes;
// each int is narrowed to char.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}
// Adapts a std::string to the pointer-and-size form that Utf8CompleteLength takes.
int32_t Complete(const std::string& s) {
    return Utf8CompleteLength(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
} // namespace

// The cases fix the choice of encoding. A byte order mark is dropped only when the rest is valid
// UTF-8; otherwise the whole input, mark included, is read as Windows-1252, so EF BB BF E4 gives
// "ï»¿ä". The five bytes that Windows-1252 leaves unassigned keep their Latin-1 code points.
// Structurally valid but ill-formed sequences (overlong C0 80, surrogate ED A0 80, F4 90 80 80
// above U+10FFFF) are decoded as UTF-8, and each becomes one U+FFFD.
TEST(Decoding, BytesToTextTable) {
    struct C {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"empty", "", ""},
        {"mark alone", Bytes({0xEF, 0xBB, 0xBF}), ""},
        {"mark then UTF-8", Bytes({0xEF, 0xBB, 0xBF, 'H', 0xC3, 0xA9}), "Hé"},
        {"mark then invalid: all as Windows-1252", Bytes({0xEF, 0xBB, 0xBF, 0xE4}), "ï»¿ä"},
        {"Windows-1252", Bytes({0x48, 0xE9}), "Hé"},
        {"UTF-8", Bytes({0x48, 0xC3, 0xA9}), "Hé"},
        {"euro and quotes", Bytes({0x80, 0x84, 0x93, 0x20}), "€„“ "},
        {"unassigned bytes keep Latin-1", Bytes({0x81, 0x8D, 0x8F, 0x90, 0x9D}), "\u0081\u008D\u008F\u0090\u009D"},
        {"overlong form", Bytes({'a', 0xC0, 0x80, 'b'}), "a\uFFFDb"},
        {"surrogate", Bytes({0xED, 0xA0, 0x80}), "\uFFFD"},
        {"beyond U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), "\uFFFD"},
        {"four bytes", Bytes({0xF0, 0x9F, 0x98, 0x80}), "😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string t = BytesToText(c.bytes);
        EXPECT_EQ(t, c.text);
        EXPECT_TRUE(IsValidUtf8(t));
    }
}

// Only lead and continuation structure is checked, so overlong C0 80 passes. A cut sequence, a
// lone continuation byte, a five-byte lead F8 and a lead followed by ASCII fail, and the empty
// string is valid.
TEST(Decoding, IsValidUtf8Structure) {
    EXPECT_FALSE(IsValidUtf8(Bytes({0xC3})));
    EXPECT_TRUE(IsValidUtf8(Bytes({0xC0, 0x80})));
    EXPECT_FALSE(IsValidUtf8(Bytes({0x80})));
    EXPECT_FALSE(IsValidUtf8(Bytes({0xF8, 0x80, 0x80, 0x80, 0x80})));
    EXPECT_FALSE(IsValidUtf8(Bytes({0xE2, 0x41, 0x41})));
    EXPECT_TRUE(IsValidUtf8(""));
}

// Only an unfinished sequence at the very end is held back: 41 E2 82 gives 1, adding AC gives 4,
// and a cut four-byte start gives 0. Stray continuation bytes such as five 0x80 all count as
// complete.
TEST(Decoding, CompleteLengthFixedCases) {
    EXPECT_EQ(Complete(Bytes({0x41, 0xE2, 0x82})), 1);
    EXPECT_EQ(Complete(Bytes({0x41, 0xE2, 0x82, 0xAC})), 4);
    EXPECT_EQ(Complete(Bytes({0xF0, 0x9F, 0x98})), 0);
    EXPECT_EQ(Complete(Bytes({0x80, 0x80, 0x80, 0x80, 0x80})), 5);
    EXPECT_EQ(Complete("AB"), 2);
    EXPECT_EQ(Complete(""), 0);
}

// The terminal reader hands on only whole characters: a character cut at any
// byte must be held back entirely, and a whole one passed on.
TEST(Decoding, CompleteLengthAtEveryCut) {
    // Each character follows "ab", so cuts 0 to 2 return the cut itself and any cut inside the
    // character returns 2. For "ab€" (5 bytes), cuts 3 and 4 give 2 and only cut 5 gives 5.
    for (const char* ch : {"ä", "€", "😀"}) {
        const std::string text = std::string("ab") + ch;
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            SCOPED_TRACE(std::string(ch) + " cut at " + std::to_string(cut));
            int32_t n = Complete(text.substr(0, cut));
            if (cut <= 2)
                EXPECT_EQ(n, static_cast<int32_t>(cut));
            else if (cut < text.size())
                EXPECT_EQ(n, 2);
            else
                EXPECT_EQ(n, static_cast<int32_t>(text.size()));
        }
    }
}

// Matches are appended, trimmed of blanks and line ends, without clearing what the list already
// holds. A nullptr list is accepted when only the verdict is wanted. Matching ignores letter case,
// and two error lines in one output add two entries, taking the list from 2 to 4.
TEST(Decoding, FindCliErrors) {
    TStringList errors{"earlier"};
    EXPECT_TRUE(FindCliErrors("vlan 5\r\n   Error - VLAN 5 not configured  \r\nSSH@x#", &errors));
    EXPECT_EQ(errors, (TStringList{"earlier", "Error - VLAN 5 not configured"}));
    EXPECT_TRUE(FindCliErrors("INVALID INPUT -> foo", nullptr));
    EXPECT_TRUE(FindCliErrors("invalid input -> foo\nIncomplete command.\n", &errors));
    EXPECT_EQ(errors.size(), 4u);
    TStringList none;
    EXPECT_FALSE(FindCliErrors("vlan 10 name x\nSSH@x(config-vlan-10)#", &none));
    EXPECT_TRUE(none.empty());
    for (const char* word : {"Ambiguous", "not allowed", "FAILED"}) EXPECT_TRUE(FindCliErrors(word, nullptr)) << word;
}

TEST(Decoding, ReadTextFile) {
    char dir[] = "/tmp/sylvenet-decoding-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/cfg.txt";
    {
        // Binary mode writes the "\r\n" unchanged, so the expectation shows the mark is dropped
        // and C3 BC decoded while CRLF is kept.
        std::ofstream f(file, std::ios::binary);
        f << Bytes({0xEF, 0xBB, 0xBF}) << "vlan 10 name B\xC3\xBCro\r\n";
    }
    EXPECT_EQ(ReadTextFile(file), "vlan 10 name Büro\r\n");
    EXPECT_THROW(ReadTextFile(std::string(dir) + "/missing.cfg"), EFileError);
    // A directory path must also fail with EFileError rather than yield text.
    EXPECT_THROW(ReadTextFile(dir), EFileError);
    // A FIFO named like a configuration file must not block the reader.
    const std::string fifo = std::string(dir) + "/pipe.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(ReadTextFile(fifo), EFileError);
    // The elapsed-time bound, not only the exception, shows the call returned without waiting for
    // a writer on the FIFO.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Cleanup is reached only when every ASSERT above passed, since a failing ASSERT returns from
    // the test early.
    unlink(fifo.c_str());
    unlink(file.c_str());
    rmdir(dir);
}
