// One whole run of VLAN management against the loopback sshd whose forced
// command is the switch simulator: read the stack, create a VLAN with tagged
// and untagged members in the dialogs, preview, apply, read again; then delete
// it the same way. The oracles are the simulator's transcript and state.
#include "PortTestSupport.h"

#include "tests/session/SshdFixture.h"

#include <QListWidget>

namespace sylvenet {
namespace {

using test::TSshdServer;

// The configuration commands of the last apply: between "configure
// terminal" and "end".
std::vector<std::string> AppliedCommands(const TSshdServer& server) {
    std::vector<std::string> sent;
    for (const std::string& line : server.Transcript())
        if (line.rfind("cli: ", 0) == 0) sent.push_back(line.substr(5));
    auto start = std::find(sent.rbegin(), sent.rend(), "configure terminal");
    if (start == sent.rend()) return {};
    auto from = start.base();
    auto to = std::find(from, sent.end(), "end");
    return {from, to};
}

void TickPort(QWidget& dlg, const char* list, const std::string& port) {
    auto* lines = Find<QListWidget>(*Find<QWidget>(dlg, list), "FList");
    ASSERT_NE(lines, nullptr);
    for (int i = 0; i < lines->count(); ++i) {
        const std::string caption = lines->item(i)->text().toStdString();
        if (caption == port || caption.rfind(port + " ", 0) == 0) {
            lines->item(i)->setCheckState(Qt::Checked);
            return;
        }
    }
    ADD_FAILURE() << "no line " << port;
}

TEST(VlanRoad, CreateWithMembersApplyThenDeleteAndApply) {
    TSshdServer server;
    server.SetState(SmallStack);
    server.SetTable("interfaces-brief", SmallBrief);

    TWindowFixture w;
    w.Clock = std::make_shared<TTestClock>(FromLocalTime(2026, 3, 10, 14, 5, 9));
    TFormMain& form = w.Create();
    form.show();
    TFormMainProbe p = w.Probe();
    p.SessionTimings() = SimulatorTimings();
    ConnectToSimulator(p, server, test::TestPassword());
    auto read = [&] {
        p.Click("Vom Switch lesen");
        ASSERT_TRUE(WaitFor([&] { return !p.Busy(); }, 90000));
        ASSERT_NE(p.State(), nullptr) << Join(LogLines(p.Memo()), "\n");
    };
    auto previewAndApply = [&] {
        w.Dialogs->Calls.clear();
        p.Click("Vorschau");
        const std::vector<std::string> commands = p.Pending();
        w.Dialogs->ConfirmAnswers = {true};
        p.Click("Anwenden");
        EXPECT_TRUE(WaitFor([&] { return !p.Busy(); }, 90000));
        EXPECT_TRUE(w.Dialogs->Texts("message").empty());
        EXPECT_TRUE(HasLine(LogLines(p.Memo()), "Alle Änderungen angewendet und geprüft."));
        return commands;
    };
    auto nothingPending = [&] {
        std::vector<TPendingPort> ports;
        std::vector<TPendingVlan> vlans;
        EXPECT_EQ(p.CollectPending(ports, vlans), 0);
    };

    // 1. Read.
    read();

    // 2. "Neues VLAN ...": VLAN 40 "Lager", untagged on 1/1/3 and 2/1/2,
    // tagged on 1/1/4 and 2/1/1.
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        Type(dlg, "FId", "40");
        Type(dlg, "FName", "Lager");
        Click(dlg, "btnOk");
    });
    script.Then([&](QWidget& dlg) {
        TickPort(dlg, "FUntagged", "1/1/3");
        TickPort(dlg, "FUntagged", "2/1/2");
        TickPort(dlg, "FTagged", "1/1/4");
        TickPort(dlg, "FTagged", "2/1/1");
        Click(dlg, "btnOk");
    });
    p.Click("Neues VLAN ...");
    ASSERT_TRUE(script.Finished());

    // 3. Preview and apply: exactly the previewed commands were sent.
    const std::vector<std::string> created = previewAndApply();
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(AppliedCommands(server), created);
    auto done = ParseRunningConfig(server.State());
    EXPECT_EQ(done->VlanName(40), "Lager");
    EXPECT_EQ(done->UntaggedOf(P113), 40);
    EXPECT_EQ(done->UntaggedOf(P212), 40);
    EXPECT_EQ(done->TaggedOf(P114), TVlanIds{40});
    EXPECT_EQ(done->TaggedOf(P211), TVlanIds{40});
    EXPECT_EQ(done->UntaggedOf(P111), 10);

    // 4. A new read shows nothing pending.
    read();
    nothingPending();
    EXPECT_TRUE(p.Vlans()[40].Exists);

    // 5. Delete it the same way.
    const auto* grid = p.VlanGrid();
    int row = -1;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, 0).data().toString() == QStringLiteral("40")) row = r;
    ASSERT_GE(row, 0);
    p.VlanGrid()->selectRow(row);
    w.Dialogs->ConfirmAnswers = {true};
    p.Click("Löschen / Wiederherstellen");
    ASSERT_TRUE(p.Vlans()[40].Delete);
    const std::vector<std::string> deleted = previewAndApply();
    EXPECT_EQ(deleted, std::vector<std::string>{"no vlan 40"});
    EXPECT_EQ(AppliedCommands(server), deleted);
    done = ParseRunningConfig(server.State());
    EXPECT_EQ(done->Vlans.count(40), 0u);
    EXPECT_EQ(done->UntaggedOf(P113), 1);
    EXPECT_EQ(done->UntaggedOf(P212), 1);
    EXPECT_TRUE(done->TaggedOf(P114).empty());
    EXPECT_TRUE(done->TaggedOf(P211).empty());
    read();
    nothingPending();
}

} // namespace
} // namespace sylvenet
