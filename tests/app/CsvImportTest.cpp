// The four CSV commands of the main window, driven through their buttons with
// scripted file dialogs: the files the exports write, the imports' rules for
// cells, the refusals with their data row, a file taken whole or not at all,
// ports locked by a group, and a round trip that changes nothing.
#include "RoadTestSupport.h"

#include <QTimer>

#include <deque>

namespace sylvenet {
namespace {

// The bytes each export writes ahead of its header line, as the expected file texts below show.
const std::string Bom = "\xEF\xBB\xBF";
// The %d counts port entries rather than data rows: the row "1/1/1-4" counts 4, two rows for one
// port count 2, and one row naming "1/1/1,1/1/3" counts 2.
const std::string ImportedLine =
    "CSV importiert: %d Port-Einträge übernommen. Geänderte Zeilen sind farbig und mit * markiert.";

// The success log line for an import that took n port entries.
std::string Imported(int n) {
    return Format(ImportedLine.c_str(), n);
}

// The log line written when an imported cell names a VLAN the model lacks and the import plans it.
std::string Planned(int vid) {
    return Format(
        "CSV: VLAN %d existiert nicht - als neues VLAN vorgemerkt (Name in der VLAN-Verwaltung setzen).",
        vid);
}

// A site file as it reads apart from the time it was saved.
std::string WithoutSaveTime(const std::string& json) {
    // The 9 is the length of the key with its colon and opening quote, so the search for the
    // closing quote starts inside the value. For {"a":1,"saved":"x","b":2} this gives
    // {"a":1,,"b":2}, which is enough for comparing two files.
    const size_t at = json.find("\"saved\":\"");
    if (at == std::string::npos) return json;
    const size_t end = json.find('"', at + 9);
    // Without a closing quote, everything from the key onward is dropped.
    return json.substr(0, at) + json.substr(end == std::string::npos ? json.size() : end + 1);
}

// The scripted boxes, with answers for the save dialog as well.
class TCsvDialogs : public TScriptedDialogs {
  public:
    struct TSaveAsk {
        std::string Filter, Ext, Name;
    };
    std::vector<TSaveAsk> SaveAsks;
    // Answers are taken front first, one per dialog; an empty deque answers nullopt, which the
    // window treats as a cancel.
    std::deque<std::optional<std::string>> SaveFileAnswers; // cancel when none is left

    std::optional<std::string> SaveFile(QWidget* parent, const std::string& filter, const std::string& ext,
                                        const std::string& name) override {
        TScriptedDialogs::SaveFile(parent, filter, ext, name);
        SaveAsks.push_back({filter, ext, name});
        if (SaveFileAnswers.empty()) return std::nullopt;
        std::optional<std::string> answer = SaveFileAnswers.front();
        SaveFileAnswers.pop_front();
        return answer;
    }
};

// The values a port row is expected to hold after an import.
struct TWantRow {
    TPortKey Port;
    int32_t U;
    TVlanIds T;
    std::string Name;
};

// A copy of a row's wanted values, taken so that a later state can be compared with the defaulted
// ==.
struct TRowCopy {
    TPortKey Port;
    int32_t SollU;
    TVlanIds SollT;
    std::string SollName;
    bool operator==(const TRowCopy&) const = default;
};

// A comparable copy of one VLAN plan, taken through Plans().
struct TPlanCopy {
    int32_t Vid;
    std::string Name;
    bool Exists, Delete, ForGroup;
    bool operator==(const TPlanCopy&) const = default;
};

// Fixture with the CSV dialog double and the small stack loaded, so the CSV commands have a
// configuration to work on.
class CsvCommands : public ::testing::Test {
  protected:
    TWindowFixture W;
    std::shared_ptr<TCsvDialogs> D = std::make_shared<TCsvDialogs>();
    TFormMainProbe P() { return W.Probe(); }

    void SetUp() override {
        // The double must be installed before Create, so the window is built with it.
        W.Dialogs = D;
        W.Create();
        LoadConfigText(W, SmallStack);
        ASSERT_NE(P().State(), nullptr);
        // Calls is cleared, so each test sees only the dialogs its own clicks open.
        D->Calls.clear();
    }

    // Answers the open dialog with a file of these bytes and clicks.
    void Import(const char* button, const std::string& bytes) {
        const std::string path = W.Home.Path() + "/import.csv";
        WriteFile(path, bytes);
        D->OpenFileAnswers.push_back(path);
        P().Click(button);
    }
    void ImportPorts(const std::string& bytes) { Import("CSV importieren", bytes); }
    void ImportVlans(const std::string& bytes) { Import("VLAN-CSV importieren", bytes); }

    // Answers the save dialog with that name in the home folder and clicks;
    // returns what the file holds afterwards.
    std::string Export(const char* button, const std::string& name) {
        const std::string path = W.Home.Path() + "/" + name;
        D->SaveFileAnswers.push_back(path);
        P().Click(button);
        return ReadFile(path);
    }

    // Replaces the whole state with a freshly parsed config, which drops the changes made by
    // earlier cases in a loop.
    void Fresh(const std::string& config = SmallStack) {
        P().SetState(ParseRunningConfig(config), "Test", false);
    }

    // Snapshot of every row's wanted values, in the order the probe lists the rows.
    std::vector<TRowCopy> Rows() {
        std::vector<TRowCopy> out;
        for (const TPortRow& r : P().Rows())
            out.push_back({r.Port, r.SollU, r.SollT, r.SollName});
        return out;
    }
    // Snapshot of every plan, in the order the probe's VLAN container is iterated.
    std::vector<TPlanCopy> Plans() {
        std::vector<TPlanCopy> out;
        for (const auto& [vid, p] : P().Vlans())
            out.push_back({vid, p.Name, p.Exists, p.Delete, p.ForGroup});
        return out;
    }
    size_t LogSize() { return LogLines(P().Memo()).size(); }
    // The log lines added since the line count from.
    std::vector<std::string> LogSince(size_t from) { return LogFrom(P(), from); }
};

// ------------------------------------------------------------------ exports

TEST_F(CsvCommands, ThePortExportWritesEveryRowAsWanted) {
    // The wanted values of this row cover the three things the export has to encode: a tagged set
    // that folds into a range, and a name holding quotes and a semicolon.
    TPortRow& r = P().Row(P112);
    r.SollU = 20;
    r.SollT = {10, 30, 31, 32};
    r.SollName = "Kasse \"3\";Ost";
    // A name alone is enough to give P115 a row, even though the switch does not list that port.
    P().Row(P115).SollName = "Büro 😀"; // a row the switch does not list comes last
    P().UnitFilter() = 2;              // the export ignores the unit filter
    // ModelChanged is called after the direct model edits and before the command runs.
    P().ModelChanged();
    const size_t before = LogSize();

    const std::string text = Export("CSV exportieren", "ports.csv");

    // The tagged set 30,31,32 is written as 30-32, an empty tagged set as "-", and the name is
    // quoted with its inner quotes doubled. Every unit is exported even with the unit filter on.
    EXPECT_EQ(text, Bom + "port;untagged;tagged;name\n"
                          "1/1/1;10;20;Uplink\n"
                          "1/1/2;20;10 30-32;\"Kasse \"\"3\"\";Ost\"\n"
                          "1/1/3;10;-;\n"
                          "1/1/4;10;-;\n"
                          "2/1/1;20;-;\n"
                          "2/1/2;20;-;\n"
                          "1/1/5;1;-;Büro 😀\n");
    // The save dialog is asked exactly once, with the CSV filter, the extension and ports.csv as
    // the proposed name.
    ASSERT_EQ(D->SaveAsks.size(), 1u);
    EXPECT_EQ(D->SaveAsks[0].Filter, "CSV (*.csv)|*.csv");
    EXPECT_EQ(D->SaveAsks[0].Ext, "csv");
    EXPECT_EQ(D->SaveAsks[0].Name, "ports.csv");
    EXPECT_EQ(LogSince(before),
              (std::vector<std::string>{"Ports exportiert: " + W.Home.Path() + "/ports.csv"}));
    EXPECT_TRUE(D->Texts("warning").empty());
}

TEST_F(CsvCommands, TheVlanListWritesTheGridsLinesWithoutTheIstName) {
    // VLAN 30 is marked for deletion and VLAN 40 is planned but does not exist, so the status
    // column has a value to show for each.
    P().Vlans()[30].Delete = true;
    P().Vlans()[40] = TVlanPlan{40, "", "Lager;Süd", false, false, false};
    P().ModelChanged();
    const size_t before = LogSize();

    // The status column reads "wird gelöscht" for 30 and "neu" for 40, and the planned name with
    // its semicolon is quoted. Member ports are folded into ranges next to their count, for
    // example 1/1/1-4 and 4 for VLAN 10.
    EXPECT_EQ(Export("VLAN-Liste exportieren", "vlans.csv"),
              Bom + "vlan;name;status;untagged;anzahl_untagged;tagged;anzahl_tagged\n"
                    "1;DEFAULT-VLAN;;;0;;0\n"
                    "10;Buero;;1/1/1-4;4;;0\n"
                    "20;Drucker;;2/1/1-2;2;1/1/1;1\n"
                    "30;Gaeste;wird gelöscht;;0;;0\n"
                    "40;\"Lager;Süd\";neu;;0;;0\n");
    ASSERT_EQ(D->SaveAsks.size(), 1u);
    EXPECT_EQ(D->SaveAsks[0].Filter, "CSV (*.csv)|*.csv");
    EXPECT_EQ(D->SaveAsks[0].Ext, "csv");
    EXPECT_EQ(D->SaveAsks[0].Name, "vlans.csv");
    EXPECT_EQ(LogSince(before),
              (std::vector<std::string>{"VLAN-Liste exportiert: " + W.Home.Path() + "/vlans.csv"}));

    // With the unit filter the member columns show that unit, as the grid does.
    P().UnitFilter() = 2;
    P().ModelChanged();
    const std::string filtered = Export("VLAN-Liste exportieren", "vlans2.csv");
    EXPECT_NE(filtered.find("\n10;Buero;;;0;;0\n"), std::string::npos) << filtered;
    EXPECT_NE(filtered.find("\n20;Drucker;;2/1/1-2;2;;0\n"), std::string::npos) << filtered;
}

TEST_F(CsvCommands, AFailedExportSaysSoAndLogsNoSuccess) {
    for (const char* button : {"CSV exportieren", "VLAN-Liste exportieren"}) {
        SCOPED_TRACE(button);
        D->Calls.clear();
        const size_t before = LogSize();
        // The path lies in a folder that does not exist, so writing fails and the warning carries
        // the system's error text.
        const std::string path = W.Home.Path() + "/fehlt/liste.csv";
        D->SaveFileAnswers.push_back(path);
        P().Click(button);
        EXPECT_EQ(D->Texts("warning"),
                  (std::vector<std::string>{"Die Datei \"" + path +
                                            "\" kann nicht geschrieben werden: No such file or directory"}));
        EXPECT_EQ(LogSince(before), std::vector<std::string>{});

        // Cancelled: nothing at all.
        D->Calls.clear();
        // No answer is queued this time, so the save dialog returns nullopt and the command stops
        // without a warning or a log line.
        P().Click(button);
        EXPECT_TRUE(D->Texts("warning").empty());
        EXPECT_EQ(LogSince(before), std::vector<std::string>{});
    }
}

// Without a loaded configuration, each of the four buttons opens exactly one dialog, and that
// dialog is the warning, never a file dialog.
TEST(CsvWithoutConfiguration, EveryCommandAsksForAConfigurationFirst) {
    TWindowFixture w;
    w.Create();
    for (const char* button :
         {"CSV importieren", "CSV exportieren", "VLAN-CSV importieren", "VLAN-Liste exportieren"}) {
        SCOPED_TRACE(button);
        w.Dialogs->Calls.clear();
        w.Probe().Click(button);
        ASSERT_EQ(w.Dialogs->Calls.size(), 1u);
        EXPECT_EQ(w.Dialogs->Calls[0].Kind, "warning");
        EXPECT_EQ(w.Dialogs->Calls[0].Text,
                  "Zuerst die Konfiguration vom Switch lesen oder eine Config-Datei laden.");
    }
}

// ------------------------------------------------------------- port import

TEST_F(CsvCommands, ThePortImportTakesEachKindOfCell) {
    // The header line that most cases below put in front of their data rows.
    const std::string head = "port;untagged;tagged;name\n";
    struct TCase {
        const char* Name;
        std::string File;
        // Rows lists only the ports the case expects to change; the loop below checks every other
        // row for no change.
        std::vector<TWantRow> Rows; // every other row stays unchanged
        std::vector<std::string> Log;
    };
    // 255 two-byte characters are accepted, while the refusal test rejects 256, so the name limit
    // counts characters and not bytes.
    std::string umlauts255;
    for (int i = 0; i < 255; ++i)
        umlauts255 += "ä";
    // clang-format off
    const std::vector<TCase> cases = {
        {"a range gets its untagged VLAN, which leaves the tagged ones", head + "1/1/1-4;20;;\n",
         {{P111, 20, {}, "Uplink"}, {P112, 20, {}, ""}, {P113, 20, {}, ""}, {P114, 20, {}, ""}}, {Imported(4)}},
        {"a VLAN the model lacks is planned", head + "1/1/2;40;;\n",
         {{P112, 40, {}, ""}}, {Planned(40), Imported(1)}},
        {"- empties the tagged VLANs", head + "1/1/1;;-;\n", {{P111, 10, {}, "Uplink"}}, {Imported(1)}},
        {"+ adds", head + "1/1/1;;+30;\n", {{P111, 10, {20, 30}, "Uplink"}}, {Imported(1)}},
        {"several + add", head + "1/1/1;;++30 31;\n", {{P111, 10, {20, 30, 31}, "Uplink"}},
         {Planned(31), Imported(1)}},
        {"a list replaces", head + "1/1/1;;30;\n", {{P111, 10, {30}, "Uplink"}}, {Imported(1)}},
        {"the untagged VLAN is never tagged", head + "1/1/2;20;10 20;\n", {{P112, 20, {10}, ""}}, {Imported(1)}},
        {"tagged VLANs the model lacks are planned in order", head + "1/1/2;;45,41;\n",
         {{P112, 10, {41, 45}, ""}}, {Planned(41), Planned(45), Imported(1)}},
        {"an empty name keeps the name", head + "1/1/1;20;;\n", {{P111, 20, {}, "Uplink"}}, {Imported(1)}},
        {"a name", head + "1/1/3;;;  Drucker Flur  \n", {{P113, 10, {}, "Drucker Flur"}}, {Imported(1)}},
        {"a name in quotes", head + "1/1/3;;;\"Büro\"\n", {{P113, 10, {}, "Büro"}}, {Imported(1)}},
        {"an unquoted semicolon cuts the name", head + "1/1/3;;;a;b\n", {{P113, 10, {}, "a"}}, {Imported(1)}},
        {"a quoted name keeps its semicolon and quotes", head + "1/1/3;;;\"a;\"\"b\"\"\"\n",
         {{P113, 10, {}, "a;\"b\""}}, {Imported(1)}},
        {"255 characters are a name", head + "1/1/3;;;" + umlauts255 + "\n",
         {{P113, 10, {}, umlauts255}}, {Imported(1)}},
        {"a port without a row gets one", head + "1/1/5;30;;Neu\n", {{P115, 30, {}, "Neu"}}, {Imported(1)}},
        {"the same port twice: the later row wins", head + "1/1/3;20;;a\n1/1/3;30;;\n",
         {{P113, 30, {}, "a"}}, {Imported(2)}},
        {"other header names", "Schnittstelle;Native;Trunk;Beschreibung\n1/1/3;20;30;x\n",
         {{P113, 20, {30}, "x"}}, {Imported(1)}},
        {"other header names, commas", "interface,access,tagged,port-name\n1/1/3,20,30,x\n",
         {{P113, 20, {30}, "x"}}, {Imported(1)}},
        {"more header names", "ports;pvid;trunk;portname\n1/1/3;20;30;x\n", {{P113, 20, {30}, "x"}}, {Imported(1)}},
        {"description", "Port;Untagged;Tagged;Description\n1/1/3;20;30;x\n", {{P113, 20, {30}, "x"}}, {Imported(1)}},
        {"only a port and a name column", "name;port\nKamera;2/1/2\n", {{P212, 20, {}, "Kamera"}}, {Imported(1)}},
        // Files as spreadsheets save them.
        {"CRLF line ends", "port;untagged;tagged;name\r\n1/1/3;20;;x\r\n1/1/4;30;;y\r\n",
         {{P113, 20, {}, "x"}, {P114, 30, {}, "y"}}, {Imported(2)}},
        {"CR line ends alone", "port;untagged;tagged;name\r1/1/3;20;;x\r1/1/4;30;;y\r",
         {{P113, 20, {}, "x"}, {P114, 30, {}, "y"}}, {Imported(2)}},
        {"emptied rows", "port;untagged;tagged;name\n;;;\n1/1/3;20;;x\n;;;\n;;;\n",
         {{P113, 20, {}, "x"}}, {Imported(1)}},
        {"a comma file with quoted cells", "port,untagged,tagged,name\n\"1/1/1,1/1/3\",,\"+10,30\",\"Büro, 1. OG\"\n",
         {{P111, 10, {20, 30}, "Büro, 1. OG"}, {P113, 10, {30}, "Büro, 1. OG"}}, {Imported(2)}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from the parsed config, so changes do not carry over from one case to
        // the next.
        Fresh();
        D->Calls.clear();
        const size_t before = LogSize();

        ImportPorts(c.File);

        EXPECT_EQ(D->Texts("warning"), std::vector<std::string>{});
        // ASSERT stops the case when the open dialog was not shown with the CSV filter, since
        // nothing was imported then.
        ASSERT_EQ(D->Texts("openfile"), (std::vector<std::string>{"CSV (*.csv)|*.csv|Alle Dateien|*.*"}));
        EXPECT_EQ(LogSince(before), c.Log);
        // A row the case does not name must be unchanged; a named row is compared field by field.
        for (const TPortRow& r : P().Rows()) {
            auto want = std::find_if(c.Rows.begin(), c.Rows.end(),
                                     [&](const TWantRow& w) { return w.Port == r.Port; });
            if (want == c.Rows.end()) {
                EXPECT_FALSE(r.Changed()) << PortToStr(r.Port);
                continue;
            }
            EXPECT_EQ(r.SollU, want->U) << PortToStr(r.Port);
            EXPECT_EQ(r.SollT, want->T) << PortToStr(r.Port);
            EXPECT_EQ(r.SollName, want->Name) << PortToStr(r.Port);
        }
        // Each expected port has exactly one index entry, which covers P115 getting a new row.
        for (const TWantRow& w : c.Rows)
            EXPECT_EQ(P().RowIndex().count(w.Port), 1u) << PortToStr(w.Port);
        // The grid shows the import at once.
        EXPECT_EQ(P().PortsTabCaption().find("geändert") != std::string::npos, !c.Rows.empty());
    }
}

TEST_F(CsvCommands, ARefusedRowNamesItsDataRowAndChangesNothing) {
    // VLAN 30 is marked for deletion, so the cases that use it are refused.
    P().Vlans()[30].Delete = true;
    P().ModelChanged();
    std::string long256;
    for (int i = 0; i < 256; ++i)
        long256 += "ä";
    // Data rows are counted after the header, without comment, blank and all-empty rows. In the
    // first case, 1/1/2 is row 1, 1/1/3 is row 2 and 1/1/4 is row 3.
    const std::string head = "port;untagged;tagged;name\n";
    struct TCase {
        const char* Name;
        std::string File;
        std::string Warning;
    };
    // clang-format off
    const std::vector<TCase> cases = {
        {"not a number, third data row behind skipped lines",
         "# Ports\n\nport;untagged;tagged;name\n1/1/2;20;;a\n;;;\n# x\n\n1/1/3;40;;b\n1/1/4;abc;;c\n",
         "CSV Datenzeile 3: ungültiges Untagged-VLAN \"abc\""},
        {"too large", head + "1/1/2;5000;;\n", "CSV Datenzeile 1: ungültiges Untagged-VLAN \"5000\""},
        {"zero", head + "1/1/2;0;;\n", "CSV Datenzeile 1: ungültiges Untagged-VLAN \"0\""},
        {"a port list that does not parse", head + "1/1/2;20;;\n1/1/x;20;;\n",
         "CSV Datenzeile 2: Ungültiger Port: \"1/1/x\" (erwartet z.B. 1/1/5 oder lag1)"},
        {"a tagged list that does not parse", head + "1/1/2;;10,abc;\n",
         "CSV Datenzeile 1: Ungültige VLAN-Liste \"10,abc\""},
        {"a tagged VLAN out of range", head + "1/1/2;;+5000;\n",
         "CSV Datenzeile 1: Ungültige VLAN-Angabe \"5000\" (1-4095)"},
        {"an untagged VLAN marked for deletion", head + "1/1/2;20;;\n1/1/3;30;;\n",
         "CSV Datenzeile 2: CSV: VLAN 30 ist zum Löschen vorgemerkt."},
        {"a tagged VLAN marked for deletion", head + "1/1/2;;+40 30;\n",
         "CSV Datenzeile 1: CSV: VLAN 30 ist zum Löschen vorgemerkt."},
        {"a control character in a name", head + "1/1/2;;;ok\n1/1/3;;;a\tb\n",
         "CSV Datenzeile 2: 1/1/3: Der Portname enthält Steuerzeichen."},
        {"a name longer than 255 characters", head + "1/1/3;;;" + long256 + "\n",
         "CSV Datenzeile 1: 1/1/3: Der Portname ist länger als 255 Zeichen."},
        {"no port column", "name;untagged\nx;20\n",
         "CSV: Spalte \"port\" fehlt. Erwartete Kopfzeile: port;untagged;tagged;name"},
        // Read as one line, this would be a header without a port column.
        {"CR line ends alone, a bad row", "port;untagged\r1/1/2;20\r1/1/3;x\r",
         "CSV Datenzeile 2: ungültiges Untagged-VLAN \"x\""},
        {"nothing but comments", "# port;untagged\n\n;;;\n", "CSV ist leer."},
        // Only rows without any text are skipped: a row that says something
        // but names no port is refused like any other bad row.
        {"an empty port cell beside other cells", head + "1/1/2;20;;\n;20;-;x\n",
         "CSV Datenzeile 2: kein Port angegeben"},
        {"only the name beside an empty port cell", head + ";;;x\n", "CSV Datenzeile 1: kein Port angegeben"},
        {"a port cell naming no port", head + "\",\";20;;\n", "CSV Datenzeile 1: kein Port angegeben"},
        {"an empty port cell beside a column the import does not know", "port;kommentar\n;Notiz\n",
         "CSV Datenzeile 1: kein Port angegeben"},
        // A lone CR ends a line: what stood behind it is a row of its own.
        {"a lone CR inside a line", head + "1/1/2;20\r;x\n", "CSV Datenzeile 2: kein Port angegeben"},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The site is saved first, so the file bytes taken next can show that a refused import
        // writes nothing.
        P().SaveSite();
        const std::string siteFile = P().Site()->FileName;
        const std::string siteBytes = ReadFile(siteFile);
        const auto rows = Rows();
        const auto plans = Plans();
        const size_t rowCount = P().RowIndex().size();
        D->Calls.clear();
        const size_t before = LogSize();

        ImportPorts(c.File);

        // A refusal shows exactly one warning, logs nothing (not even a planned VLAN), leaves the
        // rows, the index and the plans as they were, starts no save and leaves the site file's
        // bytes alone.
        EXPECT_EQ(D->Texts("warning"), std::vector<std::string>{c.Warning});
        EXPECT_EQ(LogSince(before), std::vector<std::string>{});
        EXPECT_EQ(Rows(), rows);
        EXPECT_EQ(P().RowIndex().size(), rowCount);
        EXPECT_EQ(Plans(), plans);
        EXPECT_FALSE(P().SaveTimer()->isActive());
        EXPECT_EQ(ReadFile(siteFile), siteBytes);
    }
}

TEST_F(CsvCommands, AFileIsTakenWholeOrNotAtAll) {
    P().SaveSite();
    const std::string siteFile = P().Site()->FileName;
    const std::string siteBytes = ReadFile(siteFile);
    const auto rows = Rows();
    const auto plans = Plans();
    // Two good rows: the first plans VLAN 40, the second adds a new row for 1/1/5 and plans VLAN
    // 41.
    const std::string good = "port;untagged;tagged;name\n"
                             "1/1/2;40;;Kasse\n"   // plans VLAN 40
                             "1/1/5;20;+41;Neu\n"; // a new row, plans VLAN 41
    const size_t before = LogSize();

    // The third data row is bad, so the two good rows before it are not kept either.
    ImportPorts(good + "1/1/3;abc;;\n");

    EXPECT_EQ(D->Texts("warning"),
              std::vector<std::string>{"CSV Datenzeile 3: ungültiges Untagged-VLAN \"abc\""});
    EXPECT_EQ(Rows(), rows);
    // No row was added for 1/1/5, and no plan for 40 or 41 was made.
    EXPECT_EQ(P().RowIndex().count(P115), 0u);
    EXPECT_EQ(Plans(), plans);
    EXPECT_EQ(LogSince(before), std::vector<std::string>{}); // no VLAN logged as planned
    EXPECT_FALSE(P().SaveTimer()->isActive());
    EXPECT_EQ(ReadFile(siteFile), siteBytes);
    P().SaveSite(); // what the model holds now is what was saved before
    // Saving again gives the same content apart from the save time, which changes on every save
    // and is stripped before comparing.
    EXPECT_EQ(WithoutSaveTime(ReadFile(siteFile)), WithoutSaveTime(siteBytes));
    std::vector<TPendingPort> ports;
    std::vector<TPendingVlan> vlans;
    // No pending port or VLAN change is left behind.
    EXPECT_EQ(P().CollectPending(ports, vlans), 0);

    // The same rows with the third one mended go in whole.
    ImportPorts(good + "1/1/3;30;;\n");
    EXPECT_EQ(LogSince(before), (std::vector<std::string>{Planned(40), Planned(41), Imported(3)}));
    EXPECT_EQ(P().Row(P112).SollU, 40);
    EXPECT_EQ(P().Row(P115).SollT, (TVlanIds{41}));
    EXPECT_EQ(P().Row(P113).SollU, 30);
    EXPECT_TRUE(P().SaveTimer()->isActive());
}

TEST_F(CsvCommands, PortsTheStackDoesNotHaveAreRefused) {
    // The port status is applied as well, which gives the state the stack's real port list that
    // the import checks against.
    auto state = ParseRunningConfig(SmallStack);
    ApplyPortStatus(*state, SmallBrief);
    P().SetState(std::move(state), "Test", false);
    const auto rows = Rows();
    D->Calls.clear();
    // The second row mixes a port the stack has with ports it lacks. The warning names only the
    // missing 3/1/1-2, and the good first row is not kept.
    ImportPorts("port;untagged\n1/1/2;20\n1/1/3, 3/1/1-2;20\n");
    EXPECT_EQ(D->Texts("warning"),
              std::vector<std::string>{"CSV Datenzeile 2: Diese Ports gibt es auf dem Stack nicht: 3/1/1-2"});
    EXPECT_EQ(Rows(), rows);
}

TEST_F(CsvCommands, CellsOfPortsLockedByAGroupPlanNoVlans) {
    // Port 2/1/1 is locked by a group whose untagged VLAN is 20.
    TSiteGroup* g = P().Site()->AddGroup("Drucker");
    g->Untagged = 20;
    P().Site()->SetPortGroup(P().Stack()->Id, P211, g);
    P().Vlans()[30].Delete = true;
    P().ModelChanged();
    const size_t before = LogSize();

    // Six port entries in all: 2/1/1 three times, 1/1/2 once, and two from the range 2/1/1-2.
    // Three of them are locked entries with VLAN cells; the name-only row is not counted among
    // them.
    ImportPorts("port;untagged;tagged;name\n"
                "2/1/1;30;+30;Kamera\n" // locked: VLAN 30 is marked for deletion, yet no refusal
                "2/1/1;60;;\n"          // locked: VLAN 60 is not planned
                "2/1/1;;;Kamera 2\n"    // a name alone is no group entry
                "1/1/2;40;;\n"
                "2/1/1-2;50;-;\n"); // one locked, one not

    EXPECT_EQ(D->Texts("warning"), std::vector<std::string>{});
    EXPECT_EQ(
        LogSince(before),
        (std::vector<std::string>{
            Planned(40), Planned(50), Imported(6),
            "Hinweis: 3 Port-Einträge betreffen Ports einer Gruppe – deren VLANs legt die Gruppe fest, die "
            "VLAN-Angaben der CSV wurden dort nicht übernommen."}));
    // The locked port keeps the group's untagged 20 and an empty tagged set, and takes the last
    // non-empty name, "Kamera 2".
    const TPortRow& locked = P().Row(P211);
    EXPECT_EQ(locked.SollU, 20);
    EXPECT_EQ(locked.SollT, TVlanIds{});
    EXPECT_EQ(locked.SollName, "Kamera 2");
    EXPECT_EQ(P().Row(P212).SollU, 50);
    EXPECT_EQ(P().Row(P112).SollU, 40);
    // VLANs named only in locked cells are neither planned (60) nor checked against deletion (30
    // stays marked and gives no refusal).
    EXPECT_EQ(P().Vlans().count(60), 0u);
    EXPECT_TRUE(P().Vlans().at(30).Delete);
}

// A VLAN that so far only a group needed (a plan the group overrides made)
// becomes a pending VLAN of its own once an ordinary port uses it. The plan
// is put in place here as the overrides leave it.
TEST_F(CsvCommands, AVlanPlannedOnlyForAGroupBecomesAStoredPlan) {
    // Plans made only for a group, set up as the group overrides leave them.
    P().Vlans()[50] = TVlanPlan{50, "", "", false, false, true};
    P().Vlans()[51] = TVlanPlan{51, "", "", false, false, true};
    const size_t before = LogSize();

    ImportPorts("port;untagged;tagged\n1/1/2;50;;\n");

    // VLAN 50 is logged as planned once an ordinary port uses it, and loses its group-only flag.
    EXPECT_EQ(LogSince(before), (std::vector<std::string>{Planned(50), Imported(1)}));
    EXPECT_FALSE(P().Vlans().at(50).ForGroup);
    std::vector<TPendingPort> ports;
    std::vector<TPendingVlan> vlans;
    P().CollectPending(ports, vlans);
    // Only 50 becomes a pending VLAN; 51, still used only by the group, does not.
    EXPECT_EQ(vlans, (std::vector<TPendingVlan>{{50, "", false}}));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].Untagged, 50);
}

// ------------------------------------------------------------- VLAN import

TEST_F(CsvCommands, TheVlanImportPlansAndRenames) {
    // Forty characters go in, and the import keeps the first 32.
    std::string umlauts40, umlauts32;
    for (int i = 0; i < 40; ++i)
        umlauts40 += "ä";
    for (int i = 0; i < 32; ++i)
        umlauts32 += "ä";
    struct TCase {
        const char* Name;
        std::string File;
        // Changed lists only the plans that differ after the import; every other plan must keep
        // its value from the snapshot.
        std::vector<TPlanCopy> Changed; // every other plan stays as the switch has it
        std::string Log;
    };
    // clang-format off
    const std::vector<TCase> cases = {
        {"a rename and a new VLAN", "vlan;name\n30;Gast\n40;Lager\n",
         {{30, "Gast", true, false, false}, {40, "Lager", false, false, false}}, "VLAN-CSV importiert: 1 neu, 1 umbenannt."},
        {"the same name is no rename; an empty name keeps it", "vlan;name\n20;Dru\"cker\n30;\n",
         {}, "VLAN-CSV importiert: 0 neu, 0 umbenannt."},
        {"a new VLAN without a name", "vlan\n40\n", {{40, "", false, false, false}}, "VLAN-CSV importiert: 1 neu, 0 umbenannt."},
        {"32 characters of a longer name", "vlan;name\n40;" + umlauts40 + "\n",
         {{40, umlauts32, false, false, false}}, "VLAN-CSV importiert: 1 neu, 0 umbenannt."},
        {"quotes are removed", "vlan;name\n40;\"Lager \"\"Süd\"\";Ost\"\n",
         {{40, "Lager Süd;Ost", false, false, false}}, "VLAN-CSV importiert: 1 neu, 0 umbenannt."},
        {"other header names", "VID,Bezeichnung\n40,Lager\n", {{40, "Lager", false, false, false}},
         "VLAN-CSV importiert: 1 neu, 0 umbenannt."},
        {"more header names", "vlan-id;vlan-name\n40;Lager\n", {{40, "Lager", false, false, false}},
         "VLAN-CSV importiert: 1 neu, 0 umbenannt."},
        {"id and name", "id;name\n40;Lager\n", {{40, "Lager", false, false, false}},
         "VLAN-CSV importiert: 1 neu, 0 umbenannt."},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from the parsed config, so renames and new plans from earlier cases are
        // gone.
        Fresh();
        const auto plans = Plans();
        D->Calls.clear();
        const size_t before = LogSize();

        ImportVlans(c.File);

        EXPECT_EQ(D->Texts("warning"), std::vector<std::string>{});
        EXPECT_EQ(D->Texts("openfile"), (std::vector<std::string>{"CSV (*.csv)|*.csv|Alle Dateien|*.*"}));
        EXPECT_EQ(LogSince(before), std::vector<std::string>{c.Log});
        // The expected list is the snapshot with the changed plans swapped in, then the new ones
        // appended and sorted by VLAN id, which is the order the comparison with Plans() needs.
        std::vector<TPlanCopy> want;
        for (const TPlanCopy& p : plans) {
            auto changed = std::find_if(c.Changed.begin(), c.Changed.end(),
                                        [&](const TPlanCopy& x) { return x.Vid == p.Vid; });
            want.push_back(changed == c.Changed.end() ? p : *changed);
        }
        for (const TPlanCopy& p : c.Changed)
            if (std::none_of(plans.begin(), plans.end(), [&](const TPlanCopy& x) { return x.Vid == p.Vid; }))
                want.push_back(p);
        std::sort(want.begin(), want.end(),
                  [](const TPlanCopy& a, const TPlanCopy& b) { return a.Vid < b.Vid; });
        EXPECT_EQ(Plans(), want);
    }
}

TEST_F(CsvCommands, TheVlanImportTakesBackADeletionUnlessTheListKeepsIt) {
    struct TCase {
        const char* Name;
        std::string File;
        bool Delete;
    };
    const std::vector<TCase> cases = {
        {"no status column", "vlan;name\n30;Gaeste\n", false},
        {"another status", "vlan;name;status\n30;Gaeste;neu\n", false},
        {"the list marks it", "vlan;name;status\n30;Gaeste;wird gelöscht\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case marks VLAN 30 for deletion and adds a group-only plan for VLAN 50.
        Fresh();
        P().Vlans()[30].Delete = true;
        P().Vlans()[50] = TVlanPlan{50, "", "", false, false, true};
        P().ModelChanged();
        // Every case appends a row for 50, which turns that group plan into a plan of its own
        // named Gruppe.
        ImportVlans(c.File + "50;Gruppe\n");
        // Only a status cell reading "wird gelöscht" keeps the mark; a missing column or any other
        // status clears it.
        EXPECT_EQ(P().Vlans().at(30).Delete, c.Delete);
        EXPECT_FALSE(P().Vlans().at(50).ForGroup); // now a VLAN of its own
        EXPECT_EQ(P().Vlans().at(50).Name, "Gruppe");
    }
    // A VLAN the list marks but the model does not stays unmarked.
    Fresh();
    // Here the model has not marked 30, and the list's status does not add the mark.
    ImportVlans("vlan;name;status\n30;Gaeste;wird gelöscht\n");
    EXPECT_FALSE(P().Vlans().at(30).Delete);
}

TEST_F(CsvCommands, ARefusedVlanRowChangesNoPlan) {
    struct TCase {
        const char* Name;
        std::string File;
        std::string Warning;
    };
    // Good rows before the bad one are not kept. The messages for invalid ids name no data row,
    // while a missing id does name one.
    const std::vector<TCase> cases = {
        {"zero", "vlan;name\n40;Neu\n0;x\n", "VLAN-CSV: ungültige VLAN-ID \"0\""},
        {"not a number", "vlan;name\n40;Neu\nx;y\n", "VLAN-CSV: ungültige VLAN-ID \"x\""},
        {"too large", "vlan;name\n30;Gast\n4096;y\n", "VLAN-CSV: ungültige VLAN-ID \"4096\""},
        {"empty", "vlan;name\n30;Gast\n;y\n", "VLAN-CSV Datenzeile 2: keine VLAN-ID angegeben"},
        {"a lone CR inside a line", "vlan;name\n30;Gast\r;y\n",
         "VLAN-CSV Datenzeile 2: keine VLAN-ID angegeben"},
        {"an empty id beside a column the import does not know", "vlan;name;x\n;;z\n",
         "VLAN-CSV Datenzeile 1: keine VLAN-ID angegeben"},
        {"a control character", "vlan;name\n30;Gast\n40;a\tb\n",
         "VLAN-CSV Datenzeile 2: VLAN 40: Der Name enthält Steuerzeichen."},
        {"no vlan column", "name;x\nGast;30\n",
         "VLAN-CSV: Spalte \"vlan\" fehlt. Erwartete Kopfzeile: vlan;name"},
        {"empty file", "\n# nichts\n", "CSV ist leer."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The site is saved before each case, so a save timer left running by an earlier step
        // cannot be taken for one started by this import.
        P().SaveSite();
        const auto plans = Plans();
        D->Calls.clear();
        const size_t before = LogSize();
        ImportVlans(c.File);
        EXPECT_EQ(D->Texts("warning"), std::vector<std::string>{c.Warning});
        EXPECT_EQ(Plans(), plans);
        EXPECT_EQ(LogSince(before), std::vector<std::string>{});
        // A refused VLAN import starts no save.
        EXPECT_FALSE(P().SaveTimer()->isActive());
    }
}

// No answer is queued for the open dialog, so each import is cancelled after showing it once.
TEST_F(CsvCommands, ACancelledImportChangesNothing) {
    for (const char* button : {"CSV importieren", "VLAN-CSV importieren"}) {
        D->Calls.clear();
        const size_t before = LogSize();
        P().Click(button);
        EXPECT_EQ(D->Texts("openfile").size(), 1u);
        EXPECT_TRUE(D->Texts("warning").empty());
        EXPECT_EQ(LogSince(before), std::vector<std::string>{});
    }
}

// --------------------------------------------------------------- round trip

// Names as a switch may hold them: a semicolon, quotes, umlauts, an emoji.
const std::string NamedStack = ReplaceAll(SmallStack, "interface ethernet 1/1/1\n port-name Uplink\n",
                                          "interface ethernet 1/1/1\n port-name Uplink\n!\n"
                                          "interface ethernet 1/1/2\n port-name Kasse \"3\";Ost\n!\n"
                                          "interface ethernet 1/1/3\n port-name Büro 😀 Süd\n!\n"
                                          "interface ethernet 2/1/1\n port-name \"Flur \"\"B\"\"\"\n");

TEST_F(CsvCommands, ExportThenImportChangesNothing) {
    // The stack is loaded with names that hold a semicolon, quotes, umlauts and an emoji, the
    // cells the CSV quoting has to carry through unchanged.
    Fresh(NamedStack);
    ASSERT_EQ(P().Row(P112).SollName, "Kasse \"3\";Ost");
    ASSERT_EQ(P().Row(P113).SollName, "Büro 😀 Süd");
    ASSERT_EQ(P().Row(P211).SollName, "Flur \"B\"");
    std::vector<TPendingPort> ports;
    std::vector<TPendingVlan> vlans;
    // Both files are exported from the unchanged model, then imported back into it, the VLAN list
    // first.
    const std::string portFile = Export("CSV exportieren", "ports.csv");
    const std::string vlanFile = Export("VLAN-Liste exportieren", "vlans.csv");
    const size_t before = LogSize();

    ImportVlans(vlanFile);
    ImportPorts(portFile);

    EXPECT_EQ(D->Texts("warning"), std::vector<std::string>{});
    // The VLAN import finds nothing new to plan or rename, and the port import counts one entry
    // per row.
    EXPECT_EQ(LogSince(before), (std::vector<std::string>{"VLAN-CSV importiert: 0 neu, 0 umbenannt.",
                                                          Imported(static_cast<int>(P().Rows().size()))}));
    // The round trip leaves no pending change and no changed row.
    EXPECT_EQ(P().CollectPending(ports, vlans), 0);
    for (const TPortRow& r : P().Rows())
        EXPECT_FALSE(r.Changed()) << PortToStr(r.Port);
}

TEST_F(CsvCommands, PendingChangesSurviveExportAndImport) {
    Fresh(NamedStack);
    // Pending changes of several kinds: a retagged and renamed port, a new port, one extra tagged
    // VLAN, a new VLAN and a renamed one.
    TPortRow& r = P().Row(P112);
    r.SollU = 20;
    r.SollT = {30, 40};
    r.SollName = "A;\"B\" ü";
    P().Row(P115).SollU = 30;
    P().Row(P115).SollName = "Neu 😀;x";
    P().Row(P211).SollT = {10};
    P().Vlans()[40] = TVlanPlan{40, "", "Lager;Süd", false, false, false};
    P().Vlans()[20].Name = "Drucker;2";
    P().ModelChanged();
    std::vector<TPendingPort> ports, portsAfter;
    std::vector<TPendingVlan> vlans, vlansAfter;
    P().CollectPending(ports, vlans);
    // Three pending ports (1/1/2, 1/1/5, 2/1/1) and two pending VLANs (40 new, 20 renamed).
    ASSERT_EQ(ports.size(), 3u);
    ASSERT_EQ(vlans.size(), 2u);

    // Into the same model, with a VLAN marked for deletion as well (its
    // ports moved to the default VLAN, as the delete command does).
    P().Vlans()[10].Delete = true;
    for (TPortKey port : {P111, P113, P114})
        P().Row(port).SollU = 1;
    P().Row(P211).SollT = {};
    P().ModelChanged();
    // The pending lists are taken again after the deletion edits, so they become the baseline the
    // re-import must reproduce.
    P().CollectPending(ports, vlans);
    std::string portFile = Export("CSV exportieren", "ports.csv");
    std::string vlanFile = Export("VLAN-Liste exportieren", "vlans.csv");
    ImportVlans(vlanFile);
    ImportPorts(portFile);
    EXPECT_EQ(D->Texts("warning"), std::vector<std::string>{});
    // Importing both files into the same model reproduces the pending lists exactly.
    P().CollectPending(portsAfter, vlansAfter);
    EXPECT_EQ(portsAfter, ports);
    EXPECT_EQ(vlansAfter, vlans);

    // Into the switch's own state after "Alles zurücksetzen": the files
    // bring every change back.
    P().Vlans()[10].Delete = false;
    for (TPortKey port : {P111, P113, P114})
        P().Row(port).SollU = 10;
    P().Row(P211).SollT = {10};
    P().ModelChanged();
    P().CollectPending(ports, vlans);
    portFile = Export("CSV exportieren", "ports.csv");
    vlanFile = Export("VLAN-Liste exportieren", "vlans.csv");
    // The reset asks for confirmation, so a yes is queued before the click.
    W.Dialogs->ConfirmAnswers = {true};
    P().Click("Alles zurücksetzen");
    // After the reset nothing is pending, so whatever is pending afterwards can only come from the
    // two files.
    ASSERT_EQ(P().CollectPending(portsAfter, vlansAfter), 0);
    ImportVlans(vlanFile);
    ImportPorts(portFile);
    EXPECT_EQ(D->Texts("warning"), std::vector<std::string>{});
    P().CollectPending(portsAfter, vlansAfter);
    // The imports bring back the same pending ports and VLANs that were collected before the
    // reset.
    EXPECT_EQ(portsAfter, ports);
    EXPECT_EQ(vlansAfter, vlans);
}

} // namespace
} // namespace sylvenet
