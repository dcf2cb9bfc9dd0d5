// File names made from user names, the one "same file" rule, and the file
// steps of the site commands that must never overwrite or lose a file.
#include "AppTestSupport.h"

#include "app/FileNames.h"
#include "engine/Text.h"
#include "sites/Sites.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace sylvenet {
namespace {

// The table pins down the rules: a leading run of dots and spaces becomes underscores, as do
// slashes, backslashes, control and Windows-reserved characters and bytes that are not UTF-8,
// while inner dots, trailing spaces and non-ASCII letters stay. Example: "../../etc/passwd" keeps
// its inner ".." but turns "../" at the front and each later "/" into "_", giving
// "___.._etc_passwd". An empty name becomes "Stack".
TEST(SafeFileName, HostileNamesTable) {
    struct TCase {
        std::string In, Out;
    };
    const std::vector<TCase> cases = {
        {"Keller/Ost", "Keller_Ost"},
        {"(ohne Namen)", "(ohne Namen)"},
        {"", "Stack"},
        {"..", "__"},
        {".", "_"},
        {"../../etc/passwd", "___.._etc_passwd"},
        {"/etc/passwd", "_etc_passwd"},
        {" .versteckt", "__versteckt"},
        {"  Keller  ", "__Keller  "}, // nothing trimmed at the end
        {"a\nb\tc\rd", "a_b_c_d"},
        {std::string("a\0b", 3), "a_b"},
        {"x\x7Fy", "x_y"},
        {"x\xC2\x85y", "x_y"},                 // a control character outside ASCII
        {"x\xFFy", "x_y"},                     // no UTF-8 at all
        {"C:\\Lager\\*?<>|\"", "C__Lager_______"},
        {"Bäckerei Süd – Keller", "Bäckerei Süd – Keller"},
        {"Stack 1.2", "Stack 1.2"},
    };
    // SCOPED_TRACE names the input, so a failing case shows which name it came from.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(SafeFileName(c.In), c.Out);
    }
}

TEST(SafeFileName, LongNamesAreCutAtACharacterBoundary) {
    // Plain ASCII is cut at exactly SafeNameBytes bytes.
    EXPECT_EQ(SafeFileName(std::string(300, 'x')), std::string(SafeNameBytes, 'x'));
    std::string umlauts;
    for (int i = 0; i < 150; ++i)
        umlauts += "ä";
    // The input is 301 bytes: one "x" and 150 two-byte "ä".
    const std::string out = SafeFileName("x" + umlauts);
    EXPECT_LE(out.size(), SafeNameBytes);
    // One "x" plus 99 "ä" makes 199 bytes. With the limit these checks imply, 200 bytes, a 100th
    // "ä" would need bytes 200 and 201, so the cut falls one byte short of the limit rather than
    // splitting the character.
    EXPECT_EQ(out.size(), SafeNameBytes - 1); // the last "ä" would not fit whole
    EXPECT_EQ(Utf8Length(out), 100u);
    // The test takes U+FFFD as the sign of a cut-off character, so it must not occur anywhere in
    // the result.
    size_t pos = 0;
    while (pos < out.size())
        EXPECT_NE(NextCodePoint(out, pos), U'\xFFFD');
}

// Each hostile name, once made safe and joined to the folder, must be a single entry directly
// inside that folder.
TEST(SafeFileName, EveryResultIsOneNameInsideItsFolder) {
    // The process id keeps parallel test runs in different folders.
    const std::string folder = std::filesystem::temp_directory_path() / ("sylvenet-safe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const std::string& name : {std::string(".."), std::string("../x"), std::string("/"), std::string(" "),
                                    std::string(400, '.'), std::string("a/../../b")}) {
        SCOPED_TRACE(name);
        const std::string path = PathInFolder(folder, SafeFileName(name) + "_geraete.csv");
        const std::filesystem::path p(path);
        // A parent path equal to the folder shows that the name neither climbed out nor added a
        // subfolder.
        EXPECT_EQ(p.parent_path().string(), folder);
        EXPECT_NE(p.filename().string(), "..");
        // Writing through the path shows the name is usable, for example 400 dots cut down to a
        // plain file name.
        WriteFileReplacing(path, "x");
        EXPECT_TRUE(std::filesystem::is_regular_file(p));
    }
    std::filesystem::remove_all(folder);
}

// Each test gets a fresh folder. Clearing it first removes leftovers from an aborted run that had
// the same process id.
class FileSteps : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir = std::filesystem::temp_directory_path() / ("sylvenet-files-" + std::to_string(::getpid()));
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }
    std::string At(const std::string& name) const { return Dir + "/" + name; }
    std::string Dir;
};

// For files that exist, identity decides, through links and "..", "." or doubled slashes. For
// missing files only the exact text decides, and two empty paths are never the same file.
TEST_F(FileSteps, SameFileComparesExactlyOrByIdentity) {
    WriteFile(At("Zentrale.snsite"), "a");
    WriteFile(At("zentrale.snsite"), "b");
    std::filesystem::create_directories(At("sub"));
    // The link makes two different names for one file, which only a comparison by identity can
    // match.
    ASSERT_EQ(::symlink(At("Zentrale.snsite").c_str(), At("link.snsite").c_str()), 0);
    struct TCase {
        std::string A, B;
        bool Same;
    };
    const std::vector<TCase> cases = {
        {At("Zentrale.snsite"), At("Zentrale.snsite"), true},
        {At("Zentrale.snsite"), At("zentrale.snsite"), false},
        {At("Zentrale.snsite"), At("link.snsite"), true},
        {At("Zentrale.snsite"), Dir + "/sub/../Zentrale.snsite", true},
        {At("Zentrale.snsite"), Dir + "//./Zentrale.snsite", true},
        {At("fehlt.snsite"), At("Fehlt.snsite"), false},
        {At("fehlt.snsite"), At("fehlt.snsite"), true},
        {"", "", false},
        {Dir, Dir + "/", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.A + " / " + c.B);
        // Both argument orders are checked, so the relation must be symmetric.
        EXPECT_EQ(SameFile(c.A, c.B), c.Same);
        EXPECT_EQ(SameFile(c.B, c.A), c.Same);
    }
}

TEST_F(FileSteps, MoveAndCopyIntoAFolderNeverOverwrite) {
    std::filesystem::create_directories(At("Gelöscht"));
    WriteFile(At("Gelöscht/20240503-140709_Zentrale.snsite"), "schon da");
    WriteFile(At("Zentrale.snsite"), "eins");
    // The wanted name is already taken, so " (2)" goes in before the extension.
    EXPECT_EQ(MoveIntoFolder(At("Zentrale.snsite"), At("Gelöscht"), "20240503-140709_Zentrale.snsite"),
              At("Gelöscht/20240503-140709_Zentrale (2).snsite"));
    EXPECT_FALSE(std::filesystem::exists(At("Zentrale.snsite")));
    WriteFile(At("Zentrale.snsite"), "zwei");
    // With " (2)" taken as well, the copy moves on to " (3)".
    EXPECT_EQ(CopyIntoFolder(At("Zentrale.snsite"), At("Gelöscht"), "20240503-140709_Zentrale.snsite"),
              At("Gelöscht/20240503-140709_Zentrale (3).snsite"));
    // A copy leaves its source in place, while the move above removed it.
    EXPECT_EQ(ReadFile(At("Zentrale.snsite")), "zwei");
    EXPECT_EQ(ReadFile(At("Gelöscht/20240503-140709_Zentrale.snsite")), "schon da");
    EXPECT_EQ(ReadFile(At("Gelöscht/20240503-140709_Zentrale (2).snsite")), "eins");
    EXPECT_EQ(ReadFile(At("Gelöscht/20240503-140709_Zentrale (3).snsite")), "zwei");

    // Failures carry the system's reason.
    try {
        MoveIntoFolder(At("fehlt.snsite"), At("Gelöscht"), "x.snsite");
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        // The message carries the system's error text, here the one for a missing source.
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
    // A destination folder that does not exist is reported as an error, not created.
    EXPECT_THROW(CopyIntoFolder(At("Zentrale.snsite"), At("nirgends"), "x.snsite"), EFileError);
}

TEST_F(FileSteps, CopyReplacingGoesThroughATemporaryFile) {
    WriteFile(At("quelle.snsite"), "neu");
    WriteFile(At("ziel.snsite"), "alt");
    // A file already standing at the temporary name must not be used or removed by the copy.
    WriteFile(At("ziel.snsite.tmp"), "fremde Datei");
    CopyFileReplacing(At("quelle.snsite"), At("ziel.snsite"));
    EXPECT_EQ(ReadFile(At("ziel.snsite")), "neu");
    // A file that happened to have the temporary name is left alone.
    EXPECT_EQ(ReadFile(At("ziel.snsite.tmp")), "fremde Datei");
    // The listing shows that the copy leaves no temporary file of its own behind.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"quelle.snsite", "ziel.snsite", "ziel.snsite.tmp"}));

    // The file itself, also through a link, is refused and stays whole.
    ASSERT_EQ(::symlink(At("quelle.snsite").c_str(), At("link.snsite").c_str()), 0);
    // A link to the source counts as the same file, so copying onto it is refused.
    EXPECT_THROW(CopyFileReplacing(At("quelle.snsite"), At("link.snsite")), EFileError);
    EXPECT_THROW(CopyFileReplacing(At("quelle.snsite"), At("quelle.snsite")), EFileError);
    EXPECT_EQ(ReadFile(At("quelle.snsite")), "neu");
    // After the refusal the link is still a link and has not been replaced.
    EXPECT_TRUE(std::filesystem::is_symlink(At("link.snsite")));
}

TEST_F(FileSteps, WriteReplacingReportsFailures) {
    WriteFileReplacing(At("a.cfg"), "eins");
    // The second write replaces the first file's content.
    WriteFileReplacing(At("a.cfg"), "zwei");
    EXPECT_EQ(ReadFile(At("a.cfg")), "zwei");
    try {
        WriteFileReplacing(At("fehlt/a.cfg"), "x");
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        // The message names the full path and appends the system's reason.
        EXPECT_EQ(std::string(e.what()),
                  "Die Datei \"" + At("fehlt/a.cfg") + "\" kann nicht geschrieben werden: No such file or directory");
    }
}

// What may stand at an export's name: the file is replaced through a new
// file renamed over it, so a link there is replaced and never followed, and
// a file outside the folder stays as it was.
TEST_F(FileSteps, WriteReplacingReplacesALinkAndNeverFollowsIt) {
    // This file stands outside the exports; no case may change it.
    WriteFile(At("draussen.txt"), "fremd");
    struct TCase {
        std::string Name;
        std::function<void(const std::string&)> Prepare;
        // This is the expected mode of the result: the requested 0640, except where an existing
        // file's own mode is kept.
        mode_t Mode; // of the file written
    };
    const std::vector<TCase> cases = {
        {"nothing there", [](const std::string&) {}, 0640},
        {"a file of its own mode",
         [](const std::string& p) {
             WriteFile(p, "alt");
             ::chmod(p.c_str(), 0604);
         },
         0604},
        {"a link to a file outside",
         [this](const std::string& p) { ASSERT_EQ(::symlink(At("draussen.txt").c_str(), p.c_str()), 0); }, 0640},
        {"a link to nowhere",
         [this](const std::string& p) { ASSERT_EQ(::symlink(At("neu-draussen.txt").c_str(), p.c_str()), 0); },
         0640},
        {"a link at the temporary name",
         [this](const std::string& p) { ASSERT_EQ(::symlink(At("draussen.txt").c_str(), (p + ".tmp").c_str()), 0); },
         0640},
    };
    // With umask 022 the requested 0640 stays 0640 (0640 & ~022). A stricter mask such as 077
    // would turn it into 0600.
    const mode_t oldMask = ::umask(022);
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case writes to its own name, export1.csv to export5.csv, so cases do not see each
        // other's files.
        const std::string path = At("export" + std::to_string(++n) + ".csv");
        c.Prepare(path);
        WriteFileReplacing(path, "neu", 0640);
        struct stat st {};
        // lstat rather than stat, so a link left at the path would show up as a link instead of as
        // its target.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.Mode);
        EXPECT_EQ(ReadFile(path), "neu");
        EXPECT_EQ(ReadFile(At("draussen.txt")), "fremd");
        // The dangling link's target must not have been created, which shows the link was not
        // followed.
        EXPECT_FALSE(std::filesystem::exists(At("neu-draussen.txt")));
        // No file may be left behind under this numbered temporary name.
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp1"));
    }
    ::umask(oldMask);
}

// A new file never takes the place of anything at its name: it gets the
// next free numbered name, created with its own mode.
TEST_F(FileSteps, WriteNewFileTakesTheNextFreeNameAndLeavesLinksAlone) {
    WriteFile(At("draussen.txt"), "fremd");
    // Names 1 to 4 are occupied by a link, a dangling link, a folder and a plain file. Each of
    // them counts as taken, so the first free name is " (5)".
    ASSERT_EQ(::symlink(At("draussen.txt").c_str(), At("h_1.cfg").c_str()), 0);
    ASSERT_EQ(::symlink(At("fehlt.txt").c_str(), At("h_1 (2).cfg").c_str()), 0);
    std::filesystem::create_directories(At("h_1 (3).cfg"));
    WriteFile(At("h_1 (4).cfg"), "erstes Backup");
    const mode_t oldMask = ::umask(022);
    // The returned path is the one actually written, and later calls go on from there.
    EXPECT_EQ(WriteNewFile(Dir, "h_1.cfg", "zweites Backup", 0600), At("h_1 (5).cfg"));
    EXPECT_EQ(WriteNewFile(Dir, "h_1.cfg", "drittes Backup", 0600), At("h_1 (6).cfg"));
    // A free name is used as it stands, without a number.
    EXPECT_EQ(WriteNewFile(Dir, "frei.cfg", "x", 0600), At("frei.cfg"));
    ::umask(oldMask);
    EXPECT_EQ(ReadFile(At("draussen.txt")), "fremd");
    EXPECT_FALSE(std::filesystem::exists(At("fehlt.txt")));
    // The link at the base name is still a link; nothing was written through it.
    EXPECT_TRUE(std::filesystem::is_symlink(At("h_1.cfg")));
    EXPECT_EQ(ReadFile(At("h_1 (4).cfg")), "erstes Backup");
    EXPECT_EQ(ReadFile(At("h_1 (5).cfg")), "zweites Backup");
    EXPECT_EQ(ReadFile(At("h_1 (6).cfg")), "drittes Backup");
    struct stat st {};
    // stat on the new file shows the requested 0600.
    ASSERT_EQ(::stat(At("h_1 (5).cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    try {
        // This call uses the default mode. A missing folder fails with the same message as
        // WriteFileReplacing.
        WriteNewFile(At("fehlt"), "a.cfg", "x");
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Die Datei \"" + At("fehlt/a.cfg") + "\" kann nicht geschrieben werden: No such file or directory");
    }
}

} // namespace
} // namespace sylvenet
