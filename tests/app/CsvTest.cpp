// The CSV reader and writers without a window: encodings, separators, line
// ends, skipped lines, quoted cells, the column look-up and the cell texts
// as they are written.
#include "AppTestSupport.h"

#include "app/Csv.h"
#include "engine/Core.h"
#include "engine/Text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sylvenet {
namespace {

// One input for the reader with the header and rows expected from it; Name is passed to
// SCOPED_TRACE so a failing case can be told apart from the others.
struct TReadCase {
    const char* Name;
    std::string Bytes;
    TCsvRow Header;
    TCsvRows Rows;
};

TEST(Csv, ReadsUtf8WithOrWithoutMarkElseWindows1252) {
    // The UTF-8 byte-order mark, put in front of some cases here and expected again at the start
    // of every file that WriteCsvFile writes.
    const std::string bom = "\xEF\xBB\xBF";
    // clang-format off
    const std::vector<TReadCase> cases = {
        {"UTF-8 with byte-order mark", bom + "Port;Name\n1/1/1;B\xC3\xBCro \xF0\x9F\x98\x80\n",
         {"port", "name"}, {{"1/1/1", "Büro 😀"}}},
        {"UTF-8 without byte-order mark", "Port;Name\n1/1/1;B\xC3\xBCro \xF0\x9F\x98\x80\n",
         {"port", "name"}, {{"1/1/1", "Büro 😀"}}},
        {"Windows-1252", "port;name\n1/1/1;B\xFCro \x80 \x84x\x93\n",
         {"port", "name"}, {{"1/1/1", "Büro € „x“"}}},
        {"bytes that are no UTF-8", "port;name\n1/1/1;\xC3\x28x\n",
         {"port", "name"}, {{"1/1/1", "Ã(x"}}},
        // Not UTF-8 after the mark: every byte is Windows-1252, the mark too.
        {"byte-order mark before Windows-1252", bom + "Port;Name\n1/1/1;B\xFCro\n",
         {"ï»¿port", "name"}, {{"1/1/1", "Büro"}}},
    };
    // clang-format on
    TTempHome home;
    // Every case writes its bytes to the same path in one temporary home before reading them back.
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = home.Path() + "/in.csv";
        WriteFile(path, c.Bytes);
        // The header starts with a stale cell, so the exact comparison below shows that ReadCsv
        // replaces the header and does not append to it.
        TCsvRow header{"stale"};
        // Header cells come back in lower case, as the expected "port" and "name" for "Port;Name"
        // show, while row cells keep their case.
        const TCsvRows rows = ReadCsv(path, header);
        EXPECT_EQ(header, c.Header);
        EXPECT_EQ(rows, c.Rows);
    }
}

TEST(Csv, AFileThatCannotBeReadRaisesTheFileError) {
    TTempHome home;
    TCsvRow header;
    // Both a missing file and a directory given as the path must raise EFileError.
    EXPECT_THROW(ReadCsv(home.Path() + "/fehlt.csv", header), EFileError);
    EXPECT_THROW(ReadCsv(home.Path(), header), EFileError);
}

// ParseCsvText takes the text directly, so these cases need no file; the header line decides
// whether semicolons or commas separate cells.
TEST(Csv, SeparatorsLineEndsSkippedLinesAndQuotedCells) {
    // clang-format off
    const std::vector<TReadCase> cases = {
        {"commas and upper case", "Port,Untagged\n1/1/1,20\n", {"port", "untagged"}, {{"1/1/1", "20"}}},
        {"a semicolon header keeps commas in cells", "port;tagged\n1/1/1;10,20\n",
         {"port", "tagged"}, {{"1/1/1", "10,20"}}},
        {"a comma header keeps semicolons in cells", "port,name\n1/1/1,a;b\n",
         {"port", "name"}, {{"1/1/1", "a;b"}}},
        {"comments and blank lines anywhere", "# Export\n\n  \t\nport;name\n# dazwischen\n1/1/1;x\n\n2/1/1;y",
         {"port", "name"}, {{"1/1/1", "x"}, {"2/1/1", "y"}}},
        {"empty cells stay in place, cells are trimmed", "port;untagged;tagged;name\n 1/1/1 ;;; Drucker \n",
         {"port", "untagged", "tagged", "name"}, {{"1/1/1", "", "", "Drucker"}}},
        {"a short row stays short", "port;untagged;tagged;name\n1/1/1\n",
         {"port", "untagged", "tagged", "name"}, {{"1/1/1"}}},
        {"CRLF", "port;name\r\n1/1/1;a\r\n2/1/1;b\r\n", {"port", "name"}, {{"1/1/1", "a"}, {"2/1/1", "b"}}},
        {"CR alone", "port;name\r1/1/1;a\r2/1/1;b\r", {"port", "name"}, {{"1/1/1", "a"}, {"2/1/1", "b"}}},
        {"mixed line ends", "port;name\r\n1/1/1;a\r2/1/1;b\n3/1/1;c",
         {"port", "name"}, {{"1/1/1", "a"}, {"2/1/1", "b"}, {"3/1/1", "c"}}},
        {"rows of empty cells are no rows", ";;;\nport;untagged;tagged;name\n;;;\n1/1/1;20;;\n,,,\n\"\";\"\"\n ; ; \n",
         {"port", "untagged", "tagged", "name"}, {{"1/1/1", "20", "", ""}}},
        {"quoted cells hold commas", "port,name,tagged\n1/1/1,\"Büro, 1. OG\",\"+10,20\"\n",
         {"port", "name", "tagged"}, {{"1/1/1", "Büro, 1. OG", "+10,20"}}},
        {"quoted cells hold semicolons and doubled quotes", "port;name;x\n1/1/1;\"a;b \"\"c\"\"\";y\n",
         {"port", "name", "x"}, {{"1/1/1", "a;b \"c\"", "y"}}},
        {"blanks around a quoted cell", "port;name\n1/1/1;  \"x;y\"  \n", {"port", "name"}, {{"1/1/1", "x;y"}}},
        {"a cell in quotes loses them", "port;name\n1/1/1;\"Büro\"\n", {"port", "name"}, {{"1/1/1", "Büro"}}},
        {"an empty quoted cell", "port;name;x\n1/1/1;\"\";y\n", {"port", "name", "x"}, {{"1/1/1", "", "y"}}},
        {"a quote that never closes protects nothing", "port;name\n1/1/1;\"a;b\n",
         {"port", "name"}, {{"1/1/1", "\"a", "b"}}},
        {"text after the closing quote", "port;name\n1/1/1;\"a\"b;c\n", {"port", "name"}, {{"1/1/1", "\"a\"b", "c"}}},
        {"one quote alone", "port;name\n1/1/1;\"\n", {"port", "name"}, {{"1/1/1", "\""}}},
        {"quotes inside an unquoted cell", "port;name\n1/1/1;Monitor \"A\"\n",
         {"port", "name"}, {{"1/1/1", "Monitor \"A\""}}},
        {"a quoted header", "\"Port\";\"Port-Name\"\n1/1/1;a\n", {"port", "port-name"}, {{"1/1/1", "a"}}},
    };
    // clang-format on
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCsvRow header;
        // The header is passed empty here, so only what the parser writes into it is compared.
        const TCsvRows rows = ParseCsvText(c.Bytes, header);
        EXPECT_EQ(header, c.Header);
        EXPECT_EQ(rows, c.Rows);
    }
}

// After comment lines, blank lines and rows made only of empty cells are skipped, none of these
// texts has a header line left.
TEST(Csv, AFileWithoutAHeaderLineIsEmpty) {
    // The last text has nothing but line ends, a CR alone and a CRLF.
    for (const std::string text : {"", "\n\n", "# nur Kommentar\n  \n#", ";;;\n,,,\n\"\";\"\"\n", "\r\r\n"}) {
        SCOPED_TRACE(text);
        TCsvRow header;
        try {
            ParseCsvText(text, header);
            // Records a failure without stopping, so the other texts are still tried; an exception
            // of another type than EConfigError would end the test.
            ADD_FAILURE() << "no error";
        } catch (const EConfigError& e) {
            EXPECT_STREQ(e.what(), "CSV ist leer.");
        }
    }
}

// FindCsvColumn walks the header cells in order and returns the index of the first one that equals
// any of the names, or -1. Case is ignored but blanks are not. Example: header {"vlan-id", "id"}
// with names {"vlan", "id", "vlan-id", "vid"} gives 0, because cell 0 is in the list, although
// "id" comes earlier among the names.
TEST(Csv, FindCsvColumnTakesTheFirstHeaderCellThatMatches) {
    struct TCase {
        TCsvRow Header;
        std::vector<std::string> Names;
        int32_t Index;
    };
    const std::vector<TCase> cases = {
        {{"port", "untagged"}, {"port", "ports", "interface", "schnittstelle"}, 0},
        {{"x", "schnittstelle"}, {"port", "ports", "interface", "schnittstelle"}, 1},
        {{"Interface"}, {"port", "ports", "interface", "schnittstelle"}, 0},
        {{"name", "description"}, {"description", "name"}, 0}, // the header's order decides
        {{"port-name", "name"}, {"name", "port-name"}, 0},
        {{"vlan-id", "id"}, {"vlan", "id", "vlan-id", "vid"}, 0},
        {{"portname "}, {"portname"}, -1}, // the reader trims; the look-up compares whole cells
        {{"ports"}, {"port"}, -1},
        {{}, {"port"}, -1},
    };
    // Join puts the header into the failure message, so the failing case can be seen.
    for (const TCase& c : cases)
        EXPECT_EQ(FindCsvColumn(c.Header, c.Names), c.Index) << Join(c.Header, ";");
}

// CsvCell returns an empty string for a negative or past-the-end index, so a column that
// FindCsvColumn did not find (-1) and a short row both read as empty.
TEST(Csv, CsvCellIsEmptyOutsideTheRow) {
    const TCsvRow row = {"a", "b"};
    EXPECT_EQ(CsvCell(row, -1), "");
    EXPECT_EQ(CsvCell(row, 0), "a");
    EXPECT_EQ(CsvCell(row, 1), "b");
    EXPECT_EQ(CsvCell(row, 2), "");
    EXPECT_EQ(CsvCell({}, 0), "");
}

TEST(Csv, CsvSafeTextKeepsTheFieldCount) {
    // Each semicolon becomes a comma and CR and LF each become a blank, so "a;b\r\nc" keeps its
    // length of six and gives "a,b  c" with two blanks.
    EXPECT_EQ(CsvSafeText("a;b\r\nc"), "a,b  c");
    // Quotes and commas are left as they are.
    EXPECT_EQ(CsvSafeText("Büro \"1\", OG"), "Büro \"1\", OG");
}

// CsvField quotes a cell only when it holds a semicolon or a quote, and doubles each quote inside.
// A lone quote thus becomes four: opening, doubled, closing.
TEST(Csv, OnlyCellsWithSemicolonsOrQuotesAreQuoted) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Drucker", "Drucker"}, {"", ""},           {"Büro, 1. OG 😀", "Büro, 1. OG 😀"},
        {"#1", "#1"},           {"a;b", "\"a;b\""}, {"Kasse \"3\"", "\"Kasse \"\"3\"\"\""},
        {"\"", "\"\"\"\""},
    };
    for (const auto& [text, written] : cases)
        EXPECT_EQ(CsvField(text), written) << text;
    // CsvLine joins the fields with semicolons and ends the line with LF.
    EXPECT_EQ(CsvLine({"1/1/1", "10", "-", "Drucker"}), "1/1/1;10;-;Drucker\n");
    EXPECT_EQ(CsvLine({"1/1/1", "10", "20 30", "a;b"}), "1/1/1;10;20 30;\"a;b\"\n");
    // An empty last cell leaves a trailing semicolon, so the field count stays.
    EXPECT_EQ(CsvLine({"1/1/1", ""}), "1/1/1;\n");
}

// Whatever CsvLine writes, the parser must read back unchanged, including quotes at the start or
// end of a cell.
TEST(Csv, AWrittenCellIsReadBackAsItWas) {
    const std::vector<std::string> names = {"a;b", "\"x\"", "Büro; 1. OG 😀",   "\"",  "a\"\"b",
                                            ";",   "\";\"", "Kasse \"3\";Ost", "x\"", "\"x"};
    for (const std::string& name : names) {
        TCsvRow header;
        // The name sits between two other cells, so a quoted cell that swallowed its neighbour
        // would change the row.
        const TCsvRows rows = ParseCsvText("port;name;x\n" + CsvLine({"1/1/1", name, "y"}), header);
        // ASSERT ends the test here, before rows[0] could be read from an empty result.
        ASSERT_EQ(rows.size(), 1u) << name;
        EXPECT_EQ(rows[0], (TCsvRow{"1/1/1", name, "y"})) << name;
    }
}

TEST(Csv, WriteCsvFileWritesTheMarkAndTheTextOrSaysWhyNot) {
    TTempHome home;
    const std::string path = home.Path() + "/ports.csv";
    // A longer file is written first, so a write that left its old tail behind would show in the
    // comparison below.
    WriteFile(path, std::string(100, 'x')); // replaced, not overwritten in part
    WriteCsvFile(path, "port;name\n1/1/1;Büro\n");
    // The written file is the byte-order mark followed by the text unchanged.
    EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBFport;name\n1/1/1;Büro\n");

    // A path inside a folder that does not exist, and the folder itself given as the path.
    for (const std::string& bad : {home.Path() + "/fehlt/ports.csv", home.Path()}) {
        try {
            WriteCsvFile(bad, "x\n");
            ADD_FAILURE() << "no error for " << bad;
        } catch (const EFileError& e) {
            // Only the opening of the message, with the path in quotes, is checked; the cause
            // after the colon is not.
            EXPECT_NE(std::string(e.what()).find("Die Datei \"" + bad + "\" kann nicht geschrieben werden: "),
                      std::string::npos)
                << e.what();
        }
    }
    // The writer does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/fehlt"));
}

} // namespace
} // namespace sylvenet
