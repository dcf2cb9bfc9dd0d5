// The connection data of the open stack: what the edits write through, the
// session parameters with their refusals and the host-key binding, the
// enable password, and the edits while a job runs.
#include "RoadTestSupport.h"

#include <QTimer>

#include <future>

namespace sylvenet {
namespace {

// Fixture for the connection tests: each test gets a freshly created main window, P() hands out a
// new probe on every call, and Stack() is that probe's open stack.
class Connection : public ::testing::Test {
  protected:
    TWindowFixture W;
    TFormMainProbe P() { return W.Probe(); }
    TSiteStack* Stack() { return W.Probe().Stack(); }

    // The test stops here when the window opens without a stack, because every test below
    // dereferences Stack().
    void SetUp() override {
        W.Create();
        ASSERT_NE(Stack(), nullptr);
    }
    // Sets the three edits through setText, so the window's change handling runs as it would for
    // typing and writes through to the stack and the password map.
    void Fill(const char* host, const char* user, const char* password) {
        P().Host()->setText(QString::fromUtf8(host));
        P().User()->setText(QString::fromUtf8(user));
        P().Password()->setText(QString::fromUtf8(password));
    }
    // Returns the text of the EConfigError that GetSshParams throws, or an empty string when the
    // input is accepted; other exception types are not caught.
    std::string Refusal() {
        try {
            P().GetSshParams();
        } catch (const EConfigError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(Connection, EditsWriteThroughToTheStackTrimmedAndPasswordsStayInMemory) {
    // The save timer is stopped first, so isActive afterwards shows whether this one edit started
    // a save.
    P().SaveTimer()->stop();
    P().Password()->setText(" geheim ");
    // The password map is keyed by the stack's Id and keeps the leading and trailing spaces.
    EXPECT_EQ(P().Passwords().at(Stack()->Id), " geheim ");
    EXPECT_FALSE(P().SaveTimer()->isActive()); // a password never goes into the site file
    // Spaces and a tab around the host are trimmed off before the stack takes it, and this edit
    // does start the save timer.
    P().Host()->setText("  10.0.0.5\t");
    EXPECT_EQ(Stack()->Host, "10.0.0.5");
    EXPECT_TRUE(P().SaveTimer()->isActive());
    P().User()->setText(" admin ");
    EXPECT_EQ(Stack()->User, "admin");
    // Loading a stack fills the edits without writing anything back.
    auto other = std::make_unique<TSiteStack>();
    // A second stack is appended to the site; loading it must fill the edits without writing to
    // the first stack.
    TSiteStack* second = P().Site()->Stacks.emplace_back(std::move(other)).get();
    second->Host = "10.9.9.9";
    P().SaveTimer()->stop();
    P().LoadStack(second);
    EXPECT_EQ(P().Host()->text().toStdString(), "10.9.9.9");
    EXPECT_EQ(P().Site()->Stacks[0]->Host, "10.0.0.5");
    EXPECT_FALSE(P().SaveTimer()->isActive());
    EXPECT_EQ(P().Password()->text().toStdString(), "");
    // The loaded stack has no password yet: the edit is empty and its Id has no entry in the map.
    EXPECT_EQ(P().Passwords().count(second->Id), 0u);
}

TEST_F(Connection, ParametersAreTakenTrimmedExceptThePassword) {
    // The port comes from the stack, the client path from the settings and the enable password
    // from the per-stack map, while host and user are trimmed and the password is passed as typed.
    Stack()->SshPort = 2022;
    P().Settings().SshClient = "/opt/ssh";
    P().EnablePws()[Stack()->Id] = "en";
    Fill(" 10.0.0.5 ", " admin ", " pw ");
    TSshParams params = P().GetSshParams();
    EXPECT_EQ(params.PlinkPath, "/opt/ssh");
    EXPECT_EQ(params.Host, "10.0.0.5");
    EXPECT_EQ(params.Port, 2022);
    EXPECT_EQ(params.User, "admin");
    EXPECT_EQ(params.Password, " pw ");
    EXPECT_EQ(params.EnablePassword, "en");
    EXPECT_EQ(params.HostKey, "");
    // Settings and site are saved before a job starts, the site by the writer
    // in the background.
    EXPECT_NE(ReadFile(W.Home.SettingsFile()).find("last=" + P().Site()->Id), std::string::npos);
    // Waits for the background writer, so the file read next already holds the trimmed host.
    P().FlushSiteWrites();
    EXPECT_EQ(TSite::LoadFromFile(P().Site()->FileName)->Stacks[0]->Host, "10.0.0.5");
}

// For each case, the click shows exactly the expected warning, sets no busy state and adds no log
// line. The dialog calls are cleared first, so Texts holds only this click's warnings.
TEST_F(Connection, RefusalsComeBeforeAnyJob) {
    struct TCase {
        const char* Host;
        const char* Password;
        const char* Message;
    };
    const TCase cases[] = {{"  ", "pw", "Bitte die IP des Stacks (Active Controller) eingeben."},
                           {"10.0.0.5", "", "Bitte das Passwort eingeben."}};
    for (const TCase& c : cases) {
        W.Dialogs->Calls.clear();
        Fill(c.Host, "admin", c.Password);
        const size_t before = LogLines(P().Memo()).size();
        P().Click("Vom Switch lesen");
        EXPECT_EQ(W.Dialogs->Texts("warning"), std::vector<std::string>{c.Message});
        EXPECT_FALSE(P().Busy());
        EXPECT_EQ(LogLines(P().Memo()).size(), before);
    }
}

// First case: the stored key was confirmed for another host, so the params get no key, the stack
// keeps both values and one note is logged. Second case: the hosts differ only in letter case, the
// key is passed on and nothing is logged.
TEST_F(Connection, HostKeyIsBoundToTheHostItWasConfirmedFor) {
    struct TCase {
        const char* KeyHost;
        const char* Entered;
        bool Kept;
    };
    const TCase cases[] = {{"10.0.0.5", "10.0.0.6", false}, {"Switch.Local", "switch.LOCAL", true}};
    for (const TCase& c : cases) {
        Stack()->HostKey = "SHA256:alt";
        Stack()->HostKeyHost = c.KeyHost;
        Fill(c.Entered, "admin", "pw");
        const size_t before = LogLines(P().Memo()).size();
        TSshParams params = P().GetSshParams();
        EXPECT_EQ(params.HostKey, c.Kept ? "SHA256:alt" : "") << c.Entered;
        EXPECT_EQ(Stack()->HostKey, "SHA256:alt");
        EXPECT_EQ(Stack()->HostKeyHost, c.KeyHost);
        if (c.Kept)
            EXPECT_EQ(LogLines(P().Memo()).size(), before);
        else
            EXPECT_EQ(
                WithoutKeychainNotes(LogFrom(P(), before)),
                std::vector<std::string>{"Hinweis: Der hinterlegte Hostkey wurde für 10.0.0.5 bestätigt, "
                                         "nicht für 10.0.0.6 – er wird neu abgefragt."});
    }
}

TEST_F(Connection, AKeyWithoutItsHostIsTakenAsConfirmedForTheEnteredOne) {
    // The stack has a key but no host bound to it.
    Stack()->HostKey = "SHA256:alt";
    Fill("10.0.0.7", "admin", "");
    // GetSshParams refuses for the missing password, yet it has already bound the entered host to
    // the key by then.
    EXPECT_EQ(Refusal(), "Bitte das Passwort eingeben.");
    // Adopted before the password check refused; saved with the next save.
    EXPECT_EQ(Stack()->HostKeyHost, "10.0.0.7");
    P().Password()->setText("pw");
    EXPECT_EQ(P().GetSshParams().HostKey, "SHA256:alt");
    // The binding reaches the site file only once the pending background writes are flushed.
    P().FlushSiteWrites();
    EXPECT_EQ(TSite::LoadFromFile(P().Site()->FileName)->Stacks[0]->HostKeyHost, "10.0.0.7");
}

TEST_F(Connection, EnablePasswordFromMemoryElseKeychainOnlyWhenAllowed) {
    // With SavePasswords off, a stack missing from the map yields an empty enable password.
    P().Settings().SavePasswords = false;
    TSiteStack other;
    EXPECT_EQ(P().StackEnablePassword(other), "");
    // Looked up once, the empty answer is kept.
    EXPECT_EQ(P().EnablePws().count(other.Id), 1u);
    P().EnablePws()[other.Id] = "gesetzt";
    EXPECT_EQ(P().StackEnablePassword(other), "gesetzt");
}

TEST_F(Connection, EditsAreDisabledWhileAJobRuns) {
    // The job blocks on the shared future until release is set, which keeps the window busy while
    // the edits are checked. The lambda holds its own copy of the future.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    W.Form->RunAsync("Lang", [released](TJobContext&) { released.wait(); });
    EXPECT_FALSE(P().Host()->isEnabled());
    EXPECT_FALSE(P().User()->isEnabled());
    EXPECT_FALSE(P().Password()->isEnabled());
    release.set_value();
    // ASSERT ends the test if the busy state never clears, because the checks below would be
    // meaningless then.
    ASSERT_TRUE(WaitFor([&] { return !P().Busy(); }));
    EXPECT_TRUE(P().Host()->isEnabled());
    EXPECT_TRUE(P().Password()->isEnabled());
}

} // namespace
} // namespace sylvenet
