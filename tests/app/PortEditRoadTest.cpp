// One whole run of port editing against the loopback sshd whose forced
// command is the switch simulator: read the stack, edit a port in the port
// dialog, bulk-edit a range, preview, apply, and find the changes in the
// simulator's configuration and transcript.
#include "PortTestSupport.h"

#include "tests/session/SshdFixture.h"

namespace sylvenet {
namespace {

using test::TSshdServer;

TEST(PortEditRoad, ReadEditInTheDialogBulkEditPreviewApplyVerify) {
    TSshdServer server;
    // The stack's second unit has more ports than its configuration names.
    std::string brief = SmallBrief;
    for (int n = 3; n <= 6; ++n)
        brief += Format("2/1/%d      Down    None    None None  None  No  1    0   d4c1.9e8f.12%02x\n", n, 8 + n);
    server.SetState(SmallStack);
    server.SetTable("interfaces-brief", brief);
    const std::string password = test::TestPassword();

    TWindowFixture w;
    w.Clock = std::make_shared<TTestClock>(FromLocalTime(2026, 3, 10, 14, 5, 9));
    TFormMain& form = w.Create();
    form.show();
    TFormMainProbe p = w.Probe();
    p.SessionTimings() = SimulatorTimings();
    ConnectToSimulator(p, server, password);

    // 1. Read.
    p.Click("Vom Switch lesen");
    ASSERT_TRUE(WaitFor([&] { return !p.Busy(); }, 90000));
    ASSERT_NE(p.State(), nullptr) << Join(LogLines(p.Memo()), "\n");
    ASSERT_EQ(GridPorts(p), (std::vector<std::string>{"1/1/1", "1/1/2", "1/1/3", "1/1/4", "2/1/1", "2/1/2", "2/1/3",
                                                      "2/1/4", "2/1/5", "2/1/6"}));

    // 2. 1/1/2 in the port dialog: untagged 20, tagged 30, a name.
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        ChooseEntry(dlg, "FUntagged", "20 - Drucker");
        TickOnly(*Find<QWidget>(dlg, "FTagged"), {"30 - Gaeste"});
        Type(dlg, "FName", "Drucker Flur");
        Click(dlg, "btnOk");
    });
    DoubleClickRow(p, GridRowOf(p, "1/1/2"));
    ASSERT_TRUE(script.Finished());

    // 3. 2/1/3-6, ports the stack has but the configuration does not name
    // yet: untagged 30, tagged 10 added, one name.
    ChooseBulkTaggedVlans(form, {"10 - Buero"});
    FillBulkRow(form, "2/1/3-6", "30 - Gaeste", 2, "Gast");
    p.Click("Übernehmen");
    EXPECT_TRUE(HasLine(LogLines(p.Memo()), "Massenbearbeitung: 4 Ports geändert."));
    EXPECT_EQ(p.PortsTabCaption(), "Ports (5 geändert)");

    // 4. Preview.
    p.Click("Vorschau");
    const std::vector<std::string> commands = p.Pending();
    ASSERT_FALSE(commands.empty()) << Join(LogLines(p.Memo()), "\n");
    EXPECT_TRUE(w.Dialogs->Calls.empty());

    // 5. Apply.
    w.Dialogs->ConfirmAnswers = {true};
    p.Click("Anwenden");
    ASSERT_TRUE(WaitFor([&] { return !p.Busy(); }, 90000));
    ASSERT_EQ(w.Dialogs->Texts("confirm").size(), 1u);
    EXPECT_TRUE(w.Dialogs->Texts("message").empty()) << LogLines(p.Memo()).back();
    EXPECT_TRUE(HasLine(LogLines(p.Memo()), "Alle Änderungen angewendet und geprüft."));

    // 6. The simulator's configuration holds every change.
    auto done = ParseRunningConfig(server.State());
    EXPECT_EQ(done->UntaggedOf(P112), 20);
    EXPECT_EQ(done->TaggedOf(P112), TVlanIds{30});
    EXPECT_EQ(done->PortName(P112), "Drucker Flur");
    for (TPortKey port = 2001003; port <= 2001006; ++port) {
        EXPECT_EQ(done->UntaggedOf(port), 30) << PortToStr(port);
        EXPECT_EQ(done->TaggedOf(port), TVlanIds{10}) << PortToStr(port);
        EXPECT_EQ(done->PortName(port), "Gast") << PortToStr(port);
    }
    // Nothing else moved.
    EXPECT_EQ(done->UntaggedOf(P111), 10);
    EXPECT_EQ(done->TaggedOf(P111), TVlanIds{20});
    EXPECT_EQ(done->UntaggedOf(P211), 20);

    // The transcript: the previewed commands inside configure terminal and
    // end, then the check, the save and the status.
    std::vector<std::string> sent;
    for (const std::string& line : server.Transcript())
        if (line.rfind("cli: ", 0) == 0) sent.push_back(line.substr(5));
    auto start = std::find(sent.begin(), sent.end(), "configure terminal");
    ASSERT_NE(start, sent.end());
    std::vector<std::string> expected = commands;
    for (const char* c : {"end", "show running-config", "write memory", "show interfaces brief", "exit"})
        expected.push_back(c);
    EXPECT_EQ(std::vector<std::string>(start + 1, sent.end()), expected);

    // The window shows the switch as it is now: nothing pending.
    EXPECT_EQ(p.PortsTabCaption(), "Ports");
    EXPECT_EQ(p.Row(P112).IstU, 20);
    for (const std::string& line : LogLines(p.Memo()))
        EXPECT_EQ(line.find(password), std::string::npos);
}

} // namespace
} // namespace sylvenet
