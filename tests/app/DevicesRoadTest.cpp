// The device search against a real sshd on 127.0.0.1 whose forced command is
// the switch simulator, answering with the MAC, ARP and LLDP tables of the
// project's own stack (tests/fixtures/): the stack is read, "Status + Geräte
// abfragen" fetches the tables, and the search field and "Geräte am Port ..."
// find and show what they name.
#include "RoadTestSupport.h"

#include "UiTestSupport.h"

#include "tests/session/SshdFixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QtTest/QTest>

namespace sylvenet {
namespace {

using test::TSshdServer;

// The text of the text view's memo.
std::string MemoText(const QWidget& dlg) {
    auto* memo = Find<QPlainTextEdit>(dlg, "FMemo");
    return memo != nullptr ? memo->toPlainText().toStdString() : std::string();
}

const TDateTime ReadTime = FromLocalTime(2026, 3, 10, 14, 5, 9);
const TDateTime RefreshTime = FromLocalTime(2026, 3, 10, 14, 20, 0);

class DevicesRoad : public ::testing::Test {
  protected:
    TWindowFixture W;
    std::unique_ptr<TSshdServer> Server;
    std::string Password;
    std::string Lldp;
    std::shared_ptr<TTestClock> Clock = std::make_shared<TTestClock>(ReadTime);

    TFormMainProbe P() { return W.Probe(); }

    void SetUp() override {
        Server = std::make_unique<TSshdServer>();
        Server->SetState(SmallStack);
        Server->SetTable("interfaces-brief", SmallBrief);
        const std::string mac = test::FixtureText("stack-mac-address.txt");
        const std::string arp = test::FixtureText("stack-arp.txt");
        Lldp = test::FixtureText("stack-lldp.txt");
        ASSERT_FALSE(mac.empty() || arp.empty() || Lldp.empty());
        Server->SetTable("mac-address", mac);
        Server->SetTable("arp", arp);
        Server->SetTable("lldp", Lldp);
        Password = test::TestPassword();
        W.Clock = Clock;
        W.Create();
        P().SessionTimings() = FastTimings();
        ConnectToSimulator(P(), *Server, Password);
    }

    void Run(const char* button) {
        P().Click(button);
        ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }, 90000));
    }

    void Enter(const std::string& text) {
        auto* edit = Find<QLineEdit>(*W.Form, "edDevSearch");
        edit->setText(QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }

    TPortKey SelectedPort() {
        const int32_t i = P().GridRowToRowIndex(P().SelectedGridRow());
        return i < 0 ? 0 : P().Rows()[static_cast<size_t>(i)].Port;
    }
};

TEST_F(DevicesRoad, TheRefreshedTablesAreFoundAndShownAtTheirPort) {
    // The first read finds no LLDP neighbours; the switch learns them before
    // the refresh.
    Server->SetTable("lldp", "");
    Run("Vom Switch lesen");
    ASSERT_NE(P().State(), nullptr) << Join(LogLines(P().Memo()), "\n");
    Enter("waage-07");
    EXPECT_EQ(LogLines(P().Memo()).back(), "\"waage-07\" an keinem Port gefunden (Stand 10.03.2026 14:05).");

    Server->SetTable("lldp", Lldp);
    Clock->Set(RefreshTime);
    Run("Status + Geräte abfragen");
    ASSERT_EQ(P().Stack()->DevicesTime, RefreshTime) << Join(LogLines(P().Memo()), "\n");

    // The LLDP neighbour of 1/1/2 by part of its system name, in other case.
    Enter("waage-07");
    EXPECT_EQ(LogLines(P().Memo()).back(), "Gefunden: LLDP LAGER-WAAGE-07 an Port 1/1/2");
    EXPECT_EQ(SelectedPort(), P112);

    // The port shows it in the device view.
    TModalScript script;
    script.Then([&](QWidget& dlg) {
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Geräte an 1/1/2");
        const std::string text = MemoText(dlg);
        EXPECT_NE(text.find("LAGER-WAAGE-07"), std::string::npos) << text;
        EXPECT_NE(text.find("0019.b9a4.0702"), std::string::npos) << text;
        Click(dlg, "btnOk");
    });
    P().Click("Geräte am Port ...");
    EXPECT_TRUE(script.Finished());

    // Its management address, a MAC of the MAC table in colon form, a
    // neighbour on the second unit.
    Enter("10.40.7.21");
    EXPECT_EQ(LogLines(P().Memo()).back(), "Gefunden: LLDP LAGER-WAAGE-07 an Port 1/1/2");
    Enter("3C:EC:EF:12:04:40");
    EXPECT_EQ(LogLines(P().Memo()).back(), "Gefunden: 3cec.ef12.0440 an Port 1/1/4");
    EXPECT_EQ(SelectedPort(), P114);
    // While the unit list shows unit 1, a hit on unit 2 switches it there.
    auto* units = Find<QListWidget>(*W.Form, "lbUnits");
    ASSERT_EQ(units->count(), 3);
    units->setCurrentRow(1);
    ASSERT_EQ(P().UnitFilter(), 1);
    Enter("LAGER2.scanner");
    EXPECT_EQ(LogLines(P().Memo()).back(), "Gefunden: LLDP Lager2.Scanner-Hub an Port 2/1/1");
    EXPECT_EQ(P().UnitFilter(), 2);
    EXPECT_EQ(units->currentRow(), 2);
    EXPECT_EQ(SelectedPort(), P211);
    Enter("10.40.99.99");
    EXPECT_EQ(LogLines(P().Memo()).back(), "\"10.40.99.99\" an keinem Port gefunden (Stand 10.03.2026 14:20).");

    for (const std::string& line : LogLines(P().Memo()))
        EXPECT_EQ(line.find(Password), std::string::npos) << line;
}

// The search goes on from the last hit while the text stays; tables read
// anew start it again at the first port, as the hits may lie elsewhere now.
// The MACs beginning 0080.64bb are seen at 2/1/1 and 2/1/2 (and at 2/1/4,
// which this stack does not have).
TEST_F(DevicesRoad, TheSearchStartsAgainAtTheFirstPortAfterTheTablesAreReadAgain) {
    Run("Vom Switch lesen");
    ASSERT_NE(P().State(), nullptr) << Join(LogLines(P().Memo()), "\n");
    auto* edit = Find<QLineEdit>(*W.Form, "edDevSearch");
    edit->setText(QStringLiteral("0080.64bb"));
    auto again = [&] { QTest::keyClick(edit, Qt::Key_Return); };
    again();
    EXPECT_EQ(SelectedPort(), P211);

    Clock->Set(RefreshTime);
    Run("Status + Geräte abfragen");
    ASSERT_EQ(P().Stack()->DevicesTime, RefreshTime) << Join(LogLines(P().Memo()), "\n");
    ASSERT_EQ(edit->text().toStdString(), "0080.64bb");
    // Going on from the last hit would give 2/1/2 here.
    again();
    EXPECT_EQ(SelectedPort(), P211);
    again();
    EXPECT_EQ(SelectedPort(), P212);
    again();
    EXPECT_EQ(SelectedPort(), P211);
}

} // namespace
} // namespace sylvenet
