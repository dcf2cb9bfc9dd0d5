// The devices in the main window: what a search text finds, the bytes of the
// device list, and the window's device commands driven through its menu, its
// buttons and its search field with scripted boxes.
#include "PortTestSupport.h"

#include "app/DeviceList.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QtTest/QTest>

#include <set>

namespace sylvenet {
namespace {

// ------------------------------------------------------------ the matcher

constexpr TPortKey PA = 1001001, PB = 1001002, PC = 1001003, PD = 1001004, PE = 2001001, PF = 2001002,
                   Lag1 = LagBase + 1;

TPortDevices WithDevices(std::vector<TPortDevice> devices) {
    TPortDevices d;
    d.Devices = std::move(devices);
    return d;
}

TLldpNeighbor Neighbor(std::string name, std::string desc, std::string chassis, std::string mgmt) {
    TLldpNeighbor n;
    n.SysName = std::move(name);
    n.SysDesc = std::move(desc);
    n.ChassisId = std::move(chassis);
    n.MgmtIp = std::move(mgmt);
    return n;
}

struct TSearchFixture {
    TDeviceMap Map;
    std::map<TPortKey, std::string> Names;

    TSearchFixture() {
        Map[PA] = WithDevices({{"0011.22aa.bbcc", 10, "10.1.2.30", "Dynamic"}});
        Map[PB] = WithDevices({{"d4c1.9e8f.1108", 20, "192.168.7.5, 192.168.7.50", "Dynamic"}});
        TPortDevices c;
        c.Lldp = {Neighbor("Büro-Switch", "ICX7150-48P Router", "00a0.c836.37c8", "10.255.5.98")};
        Map[PC] = c;
        // A MAC whose dotted form is made of decimal digits only.
        Map[PE] = WithDevices({{"1234.5678.9012", 30, "", "Dynamic"}});
        Map[PF] = WithDevices({{"0000.0000.0001", 0, "10.1.2.3", "ARP"}});
        Names[PA] = "Uplink";
        Names[PD] = "Drucker Flur";
        Names[Lag1] = "Server-LAG";
    }

    // Every port that answers, ascending, with the hit texts.
    std::vector<std::pair<TPortKey, std::string>> Hits(const std::string& text, bool withState = true) const {
        const TDeviceQuery q = ClassifyDeviceQuery(text);
        std::vector<std::pair<TPortKey, std::string>> out;
        for (TPortKey port : {PA, PB, PC, PD, PE, PF, Lag1}) {
            auto entry = Map.find(port);
            auto name = Names.find(port);
            const std::string portName = name != Names.end() ? name->second : "";
            std::string hit;
            if (DevicePortMatches(q, entry != Map.end() ? &entry->second : nullptr,
                                  withState ? &portName : nullptr, hit))
                out.emplace_back(port, hit);
        }
        return out;
    }
};

TEST(DeviceQuery, FindsTheDevicesEachKindOfQueryNames) {
    const std::string a = "0011.22aa.bbcc / 10.1.2.30";
    const std::string c = "LLDP Büro-Switch";
    const std::vector<std::pair<std::string, std::vector<std::pair<TPortKey, std::string>>>> cases = {
        // A whole MAC in every notation and letter case.
        {"0011.22aa.bbcc", {{PA, a}}},
        {"0011.22AA.BBCC", {{PA, a}}},
        {"00:11:22:aa:bb:cc", {{PA, a}}},
        {"00-11-22-AA-BB-CC", {{PA, a}}},
        {"001122aabbcc", {{PA, a}}},
        {"  001122AABBCC\t", {{PA, a}}},
        // A neighbour's chassis id answers a whole MAC.
        {"00:a0:c8:36:37:c8", {{PC, c}}},
        // Part of a MAC, also across the dots.
        {"22aa", {{PA, a}}},
        {"aa:bb", {{PA, a}}},
        {"1108", {{PB, "d4c1.9e8f.1108 / 192.168.7.5, 192.168.7.50"}}},
        // Three dotted groups of decimal digits are a dotted number, searched
        // as text: the MAC of that form is not found.
        {"1234.5678.9012", {}},
        {"12:34:56:78:90:12", {{PE, "1234.5678.9012"}}},
        // Three hex digits are no MAC query.
        {"0011", {{PA, a}}},
        {"001", {}},
        // A whole IPv4 address finds only itself, in devices and as a
        // neighbour's management address; a beginning finds every address.
        {"10.1.2.3", {{PF, "0000.0000.0001 / 10.1.2.3"}}},
        {"10.1.2.30", {{PA, a}}},
        {"10.1.2", {{PA, a}, {PF, "0000.0000.0001 / 10.1.2.3"}}},
        {"192.168.7.50", {{PB, "d4c1.9e8f.1108 / 192.168.7.5, 192.168.7.50"}}},
        {"10.255.5.98", {{PC, c}}},
        {"5.98", {{PC, c}}},
        // Names and descriptions of neighbours, letter case folded on both
        // sides beyond ASCII.
        {"büro", {{PC, c}}},
        {"BÜRO", {{PC, c}}},
        {"Büro-switch", {{PC, c}}},
        {"icx7150-48p", {{PC, c}}},
        {"router", {{PC, c}}},
        // Port names of the state.
        {"drucker", {{PD, "Port-Name „Drucker Flur“"}}},
        {"FLUR", {{PD, "Port-Name „Drucker Flur“"}}},
        {"server-lag", {{Lag1, "Port-Name „Server-LAG“"}}},
        {"link", {{PA, "Port-Name „Uplink“"}}},
        // Nothing to look for.
        {"", {}},
        {"   ", {}},
        {"nirgends", {}},
    };
    const TSearchFixture f;
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(f.Hits(query), expected) << "query \"" << query << "\"";
}

TEST(DeviceQuery, ClassifiesMacsAndAddresses) {
    struct TCase {
        const char* Text;
        bool Mac;
        const char* FullMac;
        const char* FullIp;
    };
    const TCase cases[] = {
        {"00:11:22:AA:BB:CC", true, "0011.22aa.bbcc", ""},
        {"0011.22aa.bbcc", true, "0011.22aa.bbcc", ""},
        {"aabb", true, "", ""},
        {"abc", false, "", ""},
        {"1234.5678.9012", false, "", ""},
        {"1234.5678.901a", true, "1234.5678.901a", ""},
        {"10.1.2.3", false, "", "10.1.2.3"},
        {"10.1.2", false, "", ""},
        {"1000.1.2.3", false, "", ""},
        {"1234", true, "", ""},
        {"00 11 22 aa bb cc", false, "", ""},
    };
    for (const TCase& c : cases) {
        const TDeviceQuery q = ClassifyDeviceQuery(c.Text);
        EXPECT_EQ(q.MacQuery, c.Mac) << c.Text;
        EXPECT_EQ(q.FullMac, c.FullMac) << c.Text;
        EXPECT_EQ(q.FullIp, c.FullIp) << c.Text;
    }
}

TEST(DeviceQuery, NameQueriesNeverLookAtMacsAndPortNamesNeedAState) {
    const TSearchFixture f;
    // "bbcc" is a MAC query and finds the MAC; with a letter that is no hex
    // digit the same text is a name query and does not.
    EXPECT_EQ(f.Hits("bbcc").size(), 1u);
    EXPECT_TRUE(f.Hits("bbccx").empty());
    EXPECT_TRUE(f.Hits("drucker", false).empty());
    EXPECT_EQ(f.Hits("büro", false).size(), 1u);
}

// ------------------------------------------------------------- the export

TEST(DeviceExport, SpreadsheetFormulasAreDefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=cmd", "'=cmd"}, {"+1", "'+1"},     {"-2", "'-2"},   {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},   {"a=b", "a=b"},    {"", ""},        {" =x", " =x"},
        {"'=x", "'=x"},    {"Büro", "Büro"},  {"\"Evil", "'\"Evil"},
        {"a\"b", "a\"b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SpreadsheetSafe(in), out) << in;
}

TEST(DeviceExport, BytesOfASmallTable) {
    TDeviceMap map;
    TPortDevices p1;
    p1.Devices = {{"0011.22aa.bbcc", 10, "10.0.0.1, 10.0.0.2", "Dynamic"},
                  {"0011.22aa.bbcd", 0, "", "Dynamic"}};
    p1.Lldp = {Neighbor("evil;name \"q\"\nx", "=cmd|' /C calc'!A0", "", "10.9.9.9;2\n"),
               Neighbor("", "", "", "")};
    map[PA] = p1;
    TPortDevices p2;
    p2.Lldp = {Neighbor("", "ohne Namen", "", ""), Neighbor("sw2", "", "", "10.0.0.9"),
               Neighbor("-minus", "+plus", "", "")};
    map[PB] = p2;
    map[Lag1] = WithDevices({{"aaaa.bbbb.cccc", 20, "", "Dynamic"}});
    map[Lag1].Lldp = {Neighbor("@sum", "", "", "")};

    auto state = ParseRunningConfig("interface ethernet 1/1/1\n port-name Büro;Tür\n!\nend\n");
    const std::string expected = "\xEF\xBB\xBF"
                                 "port;port-name;vlan;mac;ip;lldp-name;lldp-beschreibung;lldp-management-ip\n"
                                 "1/1/1;Büro,Tür;10;00:11:22:aa:bb:cc;10.0.0.1 10.0.0.2;"
                                 "evil,name \"q\" x, ;'=cmd|' /C calc'!A0 | ;10.9.9.9,2 \n"
                                 "1/1/1;Büro,Tür;;00:11:22:aa:bb:cd;;"
                                 "evil,name \"q\" x, ;'=cmd|' /C calc'!A0 | ;10.9.9.9,2 \n"
                                 "1/1/2;;;;;sw2, -minus;ohne Namen |  | +plus;10.0.0.9\n"
                                 "lag1;;20;aa:aa:bb:bb:cc:cc;;'@sum;;\n";
    const std::string text = DeviceCsvText(map, state.get());
    EXPECT_EQ(text, expected);
    // Every line keeps the header's eight fields.
    const auto lines = SplitLines(text.substr(3));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.back(), "");
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ';'), 7) << lines[i];
    // Without a state the port names stay empty.
    EXPECT_NE(DeviceCsvText(map, nullptr).find("\n1/1/1;;10;"), std::string::npos);
}

// Texts any device on the network can set (LLDP) or a switch's configuration
// can hold (port names), in every column that carries text: each line of the
// file keeps the header's eight fields, and no cell opens with a formula
// character or with a double quote, after which a spreadsheet would read on
// across the separators as one quoted cell.
TEST(DeviceExport, HostileTextsInEveryColumnKeepEachLineWhole) {
    const std::vector<std::string> hostile = {
        "\"Evil", "\"a;b\"", "=1+1", "+49 30",   "-2", "@SUM(A1)",
        "\tx",    "a;b;c",   "x\ny", "x\r\ny;z", "\"", ";\"q",
    };
    TDeviceMap map;
    TSwitchState state;
    TPortKey port = 1001001;
    size_t expectedLines = 0;
    for (const std::string& h : hostile) {
        // A port with a device and a neighbour, and one with a neighbour only.
        TPortDevices both = WithDevices({{h, 10, h, "Dynamic"}});
        both.Lldp = {Neighbor(h, h, h, h)};
        state.PortNames[port] = h;
        map[port++] = both;
        TPortDevices lldpOnly;
        lldpOnly.Lldp = {Neighbor(h, h, "", h), Neighbor(h, h, "", h)};
        state.PortNames[port] = h;
        map[port++] = lldpOnly;
        expectedLines += 2;
    }
    const std::string text = DeviceCsvText(map, &state);
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    ASSERT_EQ(text.back(), '\n');
    // Split by hand: a carriage return must not be dropped on the way.
    const auto splitAt = [](const std::string& whole, char sep) {
        std::vector<std::string> pieces(1);
        for (char ch : whole) {
            if (ch == sep)
                pieces.emplace_back();
            else
                pieces.back() += ch;
        }
        return pieces;
    };
    const auto lines = splitAt(text.substr(3, text.size() - 4), '\n');
    ASSERT_EQ(lines.size(), expectedLines + 1) << text;
    EXPECT_EQ(lines[0], DeviceCsvHeader);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = splitAt(lines[i], ';');
        ASSERT_EQ(cells.size(), 8u) << lines[i];
        for (size_t c = 0; c < cells.size(); ++c) {
            const std::string& cell = cells[c];
            EXPECT_TRUE(cell.empty() || std::string("=+-@\t\"").find(cell[0]) == std::string::npos)
                << "line " << i << ", column " << c << ": " << cell;
            EXPECT_EQ(cell.find_first_of("\r\n"), std::string::npos) << cell;
        }
        // Every text column got the hostile text, defused: none is left out.
        EXPECT_FALSE(cells[1].empty()) << lines[i];
        EXPECT_FALSE(cells[5].empty()) << lines[i];
        EXPECT_FALSE(cells[6].empty()) << lines[i];
        EXPECT_FALSE(cells[7].empty()) << lines[i];
    }
    // A port name that is a quoted cell with a semicolon comes out marked,
    // its semicolon made a comma.
    EXPECT_NE(text.find("\n1/1/3;'\"a,b\";10;"), std::string::npos) << text;
}

// ------------------------------------------------------------- the window

// The text of the text view's memo.
std::string MemoText(const QWidget& dlg) {
    auto* memo = Find<QPlainTextEdit>(dlg, "FMemo");
    return memo != nullptr ? memo->toPlainText().toStdString() : std::string();
}

const TDateTime Stand = FromLocalTime(2026, 3, 10, 14, 5, 9);

// Boxes as the fixture scripts them, and file-save answers.
class TSavingDialogs : public TScriptedDialogs {
  public:
    std::deque<std::optional<std::string>> SaveAnswers;
    struct TSaveCall {
        std::string Filter, Ext, Proposed;
    };
    std::vector<TSaveCall> SaveCalls;

    std::optional<std::string> SaveFile(QWidget*, const std::string& filter, const std::string& ext,
                                        const std::string& proposed) override {
        SaveCalls.push_back({filter, ext, proposed});
        if (SaveAnswers.empty()) return std::nullopt;
        auto answer = SaveAnswers.front();
        SaveAnswers.pop_front();
        return answer;
    }
};

class Devices : public ::testing::Test {
  protected:
    TWindowFixture W;
    std::shared_ptr<TSavingDialogs> Boxes = std::make_shared<TSavingDialogs>();

    TFormMainProbe P() { return W.Probe(); }

    void SetUp() override {
        W.Dialogs = Boxes;
        W.Create();
        ASSERT_NE(P().Stack(), nullptr);
    }

    // The small stack with its status, and what is seen at its ports.
    void LoadStack() {
        LoadConfigText(W, SmallStack);
        ASSERT_NE(P().State(), nullptr);
        for (TPortKey port : {P111, P112, P113, P114, P211, P212})
            P().RowIndexOf(port);
        TPortDevices d112 = WithDevices({{"0010.20d0.b22b", 10, "10.0.0.12", "Dynamic"}});
        TPortDevices d211 = WithDevices({{"184b.0d22.48c0", 20, "10.0.0.21", "Dynamic"}});
        d211.Lldp = {Neighbor("<b>Büro</b> & Co", "Core", "cc4e.24c7.ccd4", "10.255.13.2")};
        TPortDevices d111;
        d111.Lldp = {Neighbor("Uplink-Core", "", "", "")};
        P().Devices() = TDeviceMap{{P111, d111}, {P112, d112}, {P211, d211}};
        P().Stack()->DevicesTime = Stand;
        P().ModelChanged();
    }

    QLineEdit* Search() { return Find<QLineEdit>(*W.Form, "edDevSearch"); }

    // Types the text into the search field and presses Return, as a user.
    void Enter(const std::string& text) {
        if (Search()->text().toStdString() != text) Search()->setText(QString::fromStdString(text));
        QTest::keyClick(Search(), Qt::Key_Return);
    }

    TPortKey SelectedPort() {
        const int32_t i = P().GridRowToRowIndex(P().SelectedGridRow());
        return i < 0 ? 0 : P().Rows()[static_cast<size_t>(i)].Port;
    }

    std::string LastLog() { return LogLines(P().Memo()).back(); }

    void SelectRow(TPortKey port) {
        const int row = GridRowOf(P(), PortToStr(port));
        ASSERT_GE(row, 0);
        P().Grid()->selectRow(row);
    }
};

TEST_F(Devices, ReturnFindsTheNextMatchingPortAndWrapsAfterTheLast) {
    LoadStack();
    // 10.0.0 is at 1/1/2 and 2/1/1.
    Enter("10.0.0");
    EXPECT_EQ(LastLog(), "Gefunden: 0010.20d0.b22b / 10.0.0.12 an Port 1/1/2");
    EXPECT_EQ(SelectedPort(), P112);
    Enter("10.0.0");
    EXPECT_EQ(LastLog(), "Gefunden: 184b.0d22.48c0 / 10.0.0.21 an Port 2/1/1");
    EXPECT_EQ(SelectedPort(), P211);
    Enter("10.0.0");
    EXPECT_EQ(LastLog(), "Gefunden: 0010.20d0.b22b / 10.0.0.12 an Port 1/1/2");
    // Editing the text starts again at the first port.
    Enter("10.0.0");
    EXPECT_EQ(SelectedPort(), P211);
    Search()->setText("10.0.0.");
    Enter("10.0.0.");
    EXPECT_EQ(SelectedPort(), P112);
    // Names, port names and letter case; the neighbour's text as it came.
    Enter("BÜRO");
    EXPECT_EQ(LastLog(), "Gefunden: LLDP <b>Büro</b> & Co an Port 2/1/1");
    Enter("uplink");
    EXPECT_EQ(LastLog(), "Gefunden: LLDP Uplink-Core an Port 1/1/1");
    EXPECT_EQ(P().Memo()->document()->toPlainText().count(QStringLiteral("<b>Büro</b>")), 1);
    Enter("00-10-20-D0-B2-2B");
    EXPECT_EQ(SelectedPort(), P112);
    EXPECT_EQ(P().UnitFilter(), -1);
}

TEST_F(Devices, ASearchWithoutAHitOnlyLogs) {
    Enter("abc");
    EXPECT_EQ(Boxes->Texts("warning"),
              std::vector<std::string>{"Zuerst die Konfiguration vom Switch lesen oder eine Config-Datei laden."});

    LoadConfigText(W, SmallStack);
    Boxes->Calls.clear();
    Enter("  nirgends ");
    EXPECT_EQ(LastLog(), "\"nirgends\" nicht gefunden – Geräte-Daten fehlen noch (\"Status + Geräte abfragen\").");
    LoadStack();
    Enter("Nirgends");
    EXPECT_EQ(LastLog(), "\"Nirgends\" an keinem Port gefunden (Stand 10.03.2026 14:05).");
    const size_t lines = LogLines(P().Memo()).size();
    Enter("   ");
    EXPECT_EQ(LogLines(P().Memo()).size(), lines);
    EXPECT_TRUE(Boxes->Texts("warning").empty());
    EXPECT_TRUE(Boxes->Texts("information").empty());
}

TEST_F(Devices, AHitOnAPortTheUnitFilterHidesSwitchesTheUnitList) {
    LoadStack();
    auto* units = Find<QListWidget>(*W.Form, "lbUnits");
    if (units->count() == 0) GTEST_SKIP() << "the unit list is not filled on this branch";
    // "Alle Switche", unit 1, unit 2.
    ASSERT_EQ(units->count(), 3);
    units->setCurrentRow(1);
    ASSERT_EQ(P().UnitFilter(), 1);
    ASSERT_EQ(GridRowOf(P(), "2/1/1"), -1);
    // The first hit is on the unit shown: the list stays.
    Enter("core");
    EXPECT_EQ(LastLog(), "Gefunden: LLDP Uplink-Core an Port 1/1/1");
    EXPECT_EQ(P().UnitFilter(), 1);
    EXPECT_EQ(SelectedPort(), P111);
    // The next one is on unit 2, hidden: the list switches there.
    Enter("core");
    EXPECT_EQ(LastLog(), "Gefunden: LLDP <b>Büro</b> & Co an Port 2/1/1");
    EXPECT_EQ(P().UnitFilter(), 2);
    EXPECT_EQ(units->currentRow(), 2);
    EXPECT_EQ(GridPorts(P()), (std::vector<std::string>{"2/1/1", "2/1/2"}));
    EXPECT_EQ(SelectedPort(), P211);
    // Wrapping around goes back to unit 1.
    Enter("core");
    EXPECT_EQ(LastLog(), "Gefunden: LLDP Uplink-Core an Port 1/1/1");
    EXPECT_EQ(P().UnitFilter(), 1);
    EXPECT_EQ(units->currentRow(), 1);
    EXPECT_EQ(SelectedPort(), P111);
}

TEST_F(Devices, FocusDeviceSearchShowsThePortsTabWithTheTextSelected) {
    auto* tabs = Find<QTabWidget>(*W.Form, "Tabs");
    tabs->setCurrentIndex(1);
    Search()->setText("abc");
    Search()->deselect();
    TriggerMenuItem(*W.Form, "Gerät &suchen (MAC, IP, Name)");
    EXPECT_EQ(tabs->currentWidget()->objectName().toStdString(), "TabPorts");
    EXPECT_EQ(Search()->selectedText().toStdString(), "abc");
}

TEST_F(Devices, ThePortDevicesViewShowsTheDetailsOrSaysThereAreNone) {
    LoadStack();
    SelectRow(P211);
    TPortDevices expected = P().Devices().at(P211);
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.objectName().toStdString(), "TextView");
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Geräte an 2/1/1");
        auto* heading = Find<QLabel>(dlg, "lblField1");
        EXPECT_EQ(heading->text().toStdString(), "Port 2/1/1  –  Stand 10.03.2026 14:05");
        EXPECT_EQ(MemoText(dlg),
                  expected.Details() +
                      "\n\nHinweis: Die IP kommt aus der ARP-Tabelle des Switches. Sie ist nur für Netze "
                      "bekannt, in denen\nder Switch selbst eine Adresse hat (Management-VLAN bzw. VEs auf "
                      "einem Layer-3-Switch).");
        EXPECT_NE(MemoText(dlg).find("<b>Büro</b> & Co"), std::string::npos);
        Click(dlg, "btnOk");
    });
    TriggerMenuItem(*W.Form, "Geräte am gewählten &Port ...");
    EXPECT_TRUE(script.Finished());

    // The name as read goes into the heading, as plain text.
    P().Row(P111).IstName = "<i>Uplink</i>";
    P().RefreshPortGrid();
    SelectRow(P111);
    TModalScript named;
    named.Then([&](QWidget& dlg) {
        auto* heading = Find<QLabel>(dlg, "lblField1");
        EXPECT_EQ(heading->text().toStdString(), "Port 1/1/1  „<i>Uplink</i>“  –  Stand 10.03.2026 14:05");
        EXPECT_EQ(heading->textFormat(), Qt::PlainText);
        Click(dlg, "btnOk");
    });
    P().Click("Geräte am Port ...");
    EXPECT_TRUE(named.Finished());
    EXPECT_TRUE(Boxes->Texts("warning").empty());
    EXPECT_TRUE(Boxes->Texts("information").empty());

    SelectRow(P113);
    P().Click("Geräte am Port ...");
    EXPECT_EQ(Boxes->Texts("information"),
              std::vector<std::string>{
                  "Port 1/1/3:\n\nDer Switch kennt an diesem Port keine MAC-Adresse und keinen LLDP-Nachbarn."});
}

TEST_F(Devices, ThePortDevicesViewRefusesWithoutStateRowOrDeviceData) {
    P().Click("Geräte am Port ...");
    LoadConfigText(W, SmallStack);
    P().Grid()->clearSelection();
    P().Click("Geräte am Port ...");
    SelectRow(P112);
    P().Click("Geräte am Port ...");
    EXPECT_EQ(Boxes->Texts("warning"),
              (std::vector<std::string>{
                  "Zuerst die Konfiguration vom Switch lesen oder eine Config-Datei laden.",
                  "Bitte zuerst einen Port in der Tabelle (oder in der Frontansicht) wählen.",
                  "Noch keine Geräte-Daten – \"Status + Geräte abfragen\" (oder \"Vom Switch lesen\")."}));
}

TEST_F(Devices, ExportWritesTheListAndSaysSoOnlyWhenItWasWritten) {
    const char* item = "Geräteliste &exportieren (CSV) ...";
    LoadConfigText(W, SmallStack);
    TriggerMenuItem(*W.Form, item);
    EXPECT_EQ(Boxes->Texts("warning"),
              std::vector<std::string>{"Keine Geräte-Daten – zuerst \"Status + Geräte abfragen\"."});
    EXPECT_TRUE(Boxes->SaveCalls.empty());

    LoadStack();
    P().Stack()->Name = "Haus A/1";
    const std::string path = W.Home.Path() + "/geraete.csv";
    WriteFile(path, "old content that is longer than nothing at all");
    Boxes->SaveAnswers = {path};
    TriggerMenuItem(*W.Form, item);
    ASSERT_EQ(Boxes->SaveCalls.size(), 1u);
    EXPECT_EQ(Boxes->SaveCalls[0].Filter, "CSV (*.csv)|*.csv");
    EXPECT_EQ(QtFileFilter(Boxes->SaveCalls[0].Filter), "CSV (*.csv)");
    EXPECT_EQ(Boxes->SaveCalls[0].Ext, "csv");
    EXPECT_EQ(Boxes->SaveCalls[0].Proposed, "Haus A_1_geraete.csv");
    EXPECT_EQ(ReadFile(path), DeviceCsvText(P().Devices(), P().State()));
    EXPECT_EQ(ReadFile(path),
              "\xEF\xBB\xBF"
              "port;port-name;vlan;mac;ip;lldp-name;lldp-beschreibung;lldp-management-ip\n"
              "1/1/1;Uplink;;;;Uplink-Core;;\n"
              "1/1/2;;10;00:10:20:d0:b2:2b;10.0.0.12;;;\n"
              "2/1/1;;20;18:4b:0d:22:48:c0;10.0.0.21;<b>Büro</b> & Co;Core;10.255.13.2\n");
    EXPECT_EQ(LastLog(), "Geräteliste exportiert: " + path);

    // Cancelled: nothing written, nothing logged.
    const size_t lines = LogLines(P().Memo()).size();
    TriggerMenuItem(*W.Form, item);
    EXPECT_EQ(LogLines(P().Memo()).size(), lines);

    // A file that cannot be written is reported and never logged as exported.
    Boxes->Calls.clear();
    const std::string bad = W.Home.Path() + "/fehlt/geraete.csv";
    Boxes->SaveAnswers = {bad};
    TriggerMenuItem(*W.Form, item);
    ASSERT_EQ(Boxes->Texts("warning").size(), 1u);
    EXPECT_EQ(Boxes->Texts("warning")[0].rfind("Die Datei \"" + bad + "\" kann nicht geschrieben werden: ", 0),
              0u)
        << Boxes->Texts("warning")[0];
    EXPECT_EQ(LogLines(P().Memo()).size(), lines);
    EXPECT_FALSE(std::filesystem::exists(bad));
}

TEST_F(Devices, ExportRefusesWithoutAnOpenStack) {
    P().OpenSite(nullptr, nullptr);
    TriggerMenuItem(*W.Form, "Geräteliste &exportieren (CSV) ...");
    EXPECT_EQ(Boxes->Texts("warning"), std::vector<std::string>{"Kein Standort/Stack geöffnet (Menü \"Standort\")."});
}

} // namespace
} // namespace sylvenet
