// The background runner: log lines and results of a job, failures, the two
// host-key questions and what they store, the busy state, and closing the
// window while a job runs.
#include "AppTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace sylvenet {
namespace {

using namespace std::chrono_literals;

// The first line Log() returns: each test expects this text, then an empty line, then the job's
// "=== title ===" header.
const std::string Hint =
    "Ablauf: 1) \"Vom Switch lesen\" (oder Config-Datei laden)  2) VLANs verwalten / Ports "
    "per Doppelklick oder Massenbearbeitung ändern  3) \"Vorschau\"  4) \"Anwenden\".";

class Jobs : public ::testing::Test {
  protected:
    // Owns the window and the recorded dialog calls (W.Dialogs) that the tests check.
    TWindowFixture W;
    TFormMain* Form = nullptr;
    TSiteStack* Stack = nullptr;
    std::string SiteFile;

    // With Skip set to the line count minus one, Log() starts at the last line present after
    // start-up. For example, with 4 lines at that point, Skip is 3 and Log() starts at index 3,
    // which the tests expect to be Hint.
    size_t Skip = 0; // the start-up lines before the hint

    void SetUp() override {
        Form = &W.Create();
        // Taken right after the window is created, before any job has logged, so every Log() in a
        // test starts at the same line.
        Skip = LogLines(W.Probe().Memo()).size() - 1;
    }

    // An open site with one stack, whose file lies in the temporary home.
    void OpenSite() {
        // OpenSite only hands the site to the window and writes no file. Tests that answer No
        // check that SiteFile still does not exist, so the file appears only when a host-key
        // answer saves the site.
        auto site = std::make_unique<TSite>();
        site->Name = "Test";
        TSiteStack* stack = site->AddStack("Stack 1");
        stack->Host = "10.0.0.5";
        SiteFile = W.Home.Path() + "/Test.snsite";
        site->FileName = SiteFile;
        Stack = W.Probe().OpenSite(std::move(site), stack);
    }

    // A job counts as finished only once the busy state has cleared. The first test shows that
    // queued results run while still busy, so they have run by then too.
    void RunAndWait(const std::string& title, TJobProc proc) {
        Form->RunAsync(title, std::move(proc));
        // An assertion failure here leaves only this helper, so a test that times out goes on to
        // check a log that may be incomplete.
        ASSERT_TRUE(WaitFor([&] { return !W.Probe().Busy(); }, 10000));
    }

    // The log from the hint on.
    std::vector<std::string> Log() {
        auto lines = LogLines(W.Probe().Memo());
        // The cast is needed because the iterator offset must be signed while Skip is a size_t.
        return {lines.begin() + static_cast<std::ptrdiff_t>(Skip), lines.end()};
    }
};

// Both ways of logging write to the job's section, which is headed by its title after an empty
// line. The queued result runs before busy ends, and no dialog appears on success.
TEST_F(Jobs, SuccessfulJobLogsItsSectionAndItsResultsRunWhileBusy) {
    bool resultRan = false;
    bool busyDuringResult = false;
    RunAndWait("Konfiguration lesen von 10.0.0.5", [&](TJobContext& ctx) {
        ctx.Log("eins");
        ctx.LogProc()("zwei");
        ctx.Queue([&] {
            resultRan = true;
            busyDuringResult = W.Probe().Busy();
        });
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{Hint, "", "=== Konfiguration lesen von 10.0.0.5 ===", "eins",
                                               "zwei"}));
    EXPECT_TRUE(resultRan);
    EXPECT_TRUE(busyDuringResult);
    EXPECT_TRUE(W.Dialogs->Calls.empty());
    for (QPushButton* b : W.Probe().Buttons())
        EXPECT_TRUE(b->isEnabled());
}

// Form->Log is called on the worker thread here. The check asks that all 50 lines arrive in order,
// ahead of the "Ende" that ctx logs after them.
TEST_F(Jobs, LogFromAWorkerThreadIsQueuedInOrder) {
    RunAndWait("T", [&](TJobContext& ctx) {
        for (int i = 0; i < 50; ++i)
            Form->Log("Zeile " + std::to_string(i));
        ctx.Log("Ende");
    });
    auto lines = Log();
    // 3 lines (hint, blank, header), then 50 numbered lines, then "Ende" gives 54.
    ASSERT_EQ(lines.size(), 3u + 51u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines[3 + i], "Zeile " + std::to_string(i));
    EXPECT_EQ(lines.back(), "Ende");
}

// A thrown job error adds "FEHLER: " plus its message to the log, and shows the bare message once
// as a "message" dialog.
TEST_F(Jobs, FailureIsLoggedAndShown) {
    RunAndWait("Anwenden auf 10.0.0.5", [](TJobContext& ctx) {
        ctx.Log("vorher");
        throw ESshError("Zeitüberschreitung beim Warten auf den Switch.");
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{Hint, "", "=== Anwenden auf 10.0.0.5 ===", "vorher",
                                               "FEHLER: Zeitüberschreitung beim Warten auf den Switch."}));
    ASSERT_EQ(W.Dialogs->Calls.size(), 1u);
    EXPECT_EQ(W.Dialogs->Calls[0].Kind, "message");
    EXPECT_EQ(W.Dialogs->Calls[0].Text, "Zeitüberschreitung beim Warten auf den Switch.");
}

// An exception with an empty message writes no FEHLER line and shows no dialog; only the header
// stays.
TEST_F(Jobs, ExceptionWithoutMessageOnlyEndsTheBusyState) {
    RunAndWait("T", [](TJobContext&) { throw EConfigError(""); });
    EXPECT_EQ(Log(), (std::vector<std::string>{Hint, "", "=== T ==="}));
    EXPECT_TRUE(W.Dialogs->Calls.empty());
}

// An exception thrown by a queued result becomes a "warning" dialog rather than a "message". Busy
// still ends afterwards.
TEST_F(Jobs, ErrorInQueuedResultHandlingIsShownNotThrownThroughTheLoop) {
    RunAndWait("T", [](TJobContext& ctx) { ctx.Queue([] { throw ESiteError("Standort kaputt"); }); });
    ASSERT_EQ(W.Dialogs->Calls.size(), 1u);
    EXPECT_EQ(W.Dialogs->Calls[0].Kind, "warning");
    EXPECT_EQ(W.Dialogs->Calls[0].Text, "Standort kaputt");
    EXPECT_FALSE(W.Probe().Busy());
}

const std::string UnknownMsg = "Der SSH-Hostkey des Switches ist unbekannt.";

// This is the exact confirm text expected for an unknown key. The fingerprint is placed between
// the fixed sentences.
std::string UnknownQuestion(const std::string& fp) {
    return UnknownMsg + "\n\nFingerprint: " + fp +
           "\n\nBitte mit dem Fingerprint des Switches vergleichen (show ip ssh / Konsole). Diesem Schlüssel "
           "vertrauen?";
}

TEST_F(Jobs, UnknownHostKeyYesStoresFingerprintAndTrimmedHost) {
    OpenSite();
    W.Probe().Host()->setText("  10.0.0.5 \t");
    W.Dialogs->ConfirmAnswers = {true};
    RunAndWait("Konfiguration lesen von 10.0.0.5",
               [](TJobContext&) { throw EHostKeyUnknown(UnknownMsg, "SHA256:abcDEF123", false, ""); });
    ASSERT_EQ(W.Dialogs->Calls.size(), 1u);
    EXPECT_EQ(W.Dialogs->Calls[0].Kind, "confirm");
    EXPECT_EQ(W.Dialogs->Calls[0].Text, UnknownQuestion("SHA256:abcDEF123"));
    EXPECT_EQ(Stack->HostKey, "SHA256:abcDEF123");
    EXPECT_EQ(Stack->HostKeyHost, "10.0.0.5");
    auto lines = Log();
    ASSERT_GE(lines.size(), 2u);
    // The failure is still logged before the line that says the key was taken over, so a Yes does
    // not hide the error.
    EXPECT_EQ(lines[lines.size() - 2], "FEHLER: " + UnknownMsg);
    EXPECT_EQ(lines.back(), "Hostkey übernommen - Aktion bitte erneut ausführen.");
    // The trust is saved with the site at once.
    ASSERT_TRUE(std::filesystem::exists(SiteFile));
    auto saved = TSite::LoadFromFile(SiteFile);
    ASSERT_EQ(saved->Stacks.size(), 1u);
    EXPECT_EQ(saved->Stacks[0]->HostKey, "SHA256:abcDEF123");
    EXPECT_EQ(saved->Stacks[0]->HostKeyHost, "10.0.0.5");
}

// Answering No leaves both stack fields empty and writes no site file; the log ends with the
// failure.
TEST_F(Jobs, UnknownHostKeyNoStoresNothing) {
    OpenSite();
    W.Dialogs->ConfirmAnswers = {false};
    RunAndWait("T", [](TJobContext&) { throw EHostKeyUnknown(UnknownMsg, "SHA256:xyz", false, ""); });
    ASSERT_EQ(W.Dialogs->Calls.size(), 1u);
    EXPECT_EQ(W.Dialogs->Calls[0].Text, UnknownQuestion("SHA256:xyz"));
    EXPECT_EQ(Stack->HostKey, "");
    EXPECT_EQ(Stack->HostKeyHost, "");
    EXPECT_FALSE(std::filesystem::exists(SiteFile));
    EXPECT_EQ(Log().back(), "FEHLER: " + UnknownMsg);
}

// Without a fingerprint there is nothing to trust. The result is a plain "message" dialog and no
// confirm.
TEST_F(Jobs, UnknownHostKeyWithoutFingerprintIsAPlainFailure) {
    OpenSite();
    RunAndWait("T", [](TJobContext&) { throw EHostKeyUnknown(UnknownMsg, "", false, ""); });
    ASSERT_EQ(W.Dialogs->Calls.size(), 1u);
    EXPECT_EQ(W.Dialogs->Calls[0].Kind, "message");
    EXPECT_EQ(W.Dialogs->Calls[0].Text, UnknownMsg);
}

const std::string ChangedMsg = "Der SSH-Hostkey des Switches hat sich geändert!";

// The fixed warning text comes first, and the chosen question is appended last. The two callers
// differ only in the three inserted values.
std::string ChangedQuestion(const std::string& stored, const std::string& reported,
                            const std::string& question) {
    return ChangedMsg + "\n\nHinterlegt: " + stored + "\nGemeldet:   " + reported +
           "\n\nMögliche Ursachen: andere Switch-IP eingetragen, Switch getauscht oder neuer Active "
           "Controller, "
           "SSH-Schlüssel auf dem Switch neu erzeugt (z.B. nach Firmware-Update) – oder ein Angriff (fremdes "
           "Gerät "
           "gibt sich als Switch aus).\n\nBitte den Fingerprint am Switch prüfen (Konsole: \"show ip ssh\" "
           "bzw. "
           "Fingerprint im Webinterface). " +
           question;
}

TEST_F(Jobs, ChangedHostKeyYesTakesTheReportedKey) {
    OpenSite();
    Stack->HostKey = "SHA256:old";
    Stack->HostKeyHost = "10.0.0.5";
    W.Probe().Host()->setText("10.0.0.6");
    W.Dialogs->ConfirmAnswers = {true};
    RunAndWait("T",
               [](TJobContext&) { throw EHostKeyUnknown(ChangedMsg, "SHA256:new", true, "SHA256:old"); });
    ASSERT_EQ(W.Dialogs->Calls.size(), 1u);
    EXPECT_EQ(W.Dialogs->Calls[0].Kind, "confirm");
    EXPECT_EQ(
        W.Dialogs->Calls[0].Text,
        ChangedQuestion("SHA256:old", "SHA256:new", "Den gemeldeten Schlüssel für diesen Stack übernehmen?"));
    EXPECT_EQ(Stack->HostKey, "SHA256:new");
    EXPECT_EQ(Stack->HostKeyHost, "10.0.0.6");
    EXPECT_EQ(Log().back(), "Neuer Hostkey übernommen - Aktion bitte erneut ausführen.");
    EXPECT_EQ(TSite::LoadFromFile(SiteFile)->Stacks[0]->HostKey, "SHA256:new");
}

// The stack holds "SHA256:old", but the question shows "(keiner)". The stored value shown comes
// from the exception's fourth argument, which is empty here, not from the stack.
TEST_F(Jobs, ChangedHostKeyWithoutReportedKeyOffersToDeleteTheTrustedOne) {
    OpenSite();
    Stack->HostKey = "SHA256:old";
    Stack->HostKeyHost = "10.0.0.5";
    W.Dialogs->ConfirmAnswers = {true};
    RunAndWait("T", [](TJobContext&) { throw EHostKeyUnknown(ChangedMsg, "", true, ""); });
    ASSERT_EQ(W.Dialogs->Calls.size(), 1u);
    EXPECT_EQ(W.Dialogs->Calls[0].Text,
              ChangedQuestion("(keiner)", "(nicht ermittelbar – wird beim nächsten Verbinden angezeigt)",
                              "Den hinterlegten Schlüssel löschen (beim nächsten Verbinden wird der neue zur "
                              "Bestätigung angezeigt)?"));
    // With no reported key, a Yes clears both fields instead of storing one.
    EXPECT_EQ(Stack->HostKey, "");
    EXPECT_EQ(Stack->HostKeyHost, "");
    EXPECT_EQ(Log().back(), "Hostkey gelöscht - Aktion bitte erneut ausführen.");
}

// A No keeps both the key and its host, writes no file, and ends the log with the failure.
TEST_F(Jobs, ChangedHostKeyNoKeepsTheTrustedKey) {
    OpenSite();
    Stack->HostKey = "SHA256:old";
    Stack->HostKeyHost = "10.0.0.5";
    W.Dialogs->ConfirmAnswers = {false};
    RunAndWait("T",
               [](TJobContext&) { throw EHostKeyUnknown(ChangedMsg, "SHA256:new", true, "SHA256:old"); });
    EXPECT_EQ(Stack->HostKey, "SHA256:old");
    EXPECT_EQ(Stack->HostKeyHost, "10.0.0.5");
    EXPECT_FALSE(std::filesystem::exists(SiteFile));
    EXPECT_EQ(Log().back(), "FEHLER: " + ChangedMsg);
}

TEST_F(Jobs, BusyStateDisablesAndRefusesThenRestores) {
    // The job blocks on this future, so the test decides when it ends. The future is shared so the
    // lambda can hold its own copy.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Form->RunAsync("Lang", [released](TJobContext&) { released.wait(); });
    TFormMainProbe p = W.Probe();
    // Busy is true as soon as RunAsync returns, without any waiting.
    ASSERT_TRUE(p.Busy());
    for (QPushButton* b : p.Buttons())
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_FALSE(p.SiteCombo()->isEnabled());
    EXPECT_FALSE(p.StackCombo()->isEnabled());
    EXPECT_EQ(Form->cursor().shape(), Qt::WaitCursor);

    // Menu commands stay reachable and refuse with the busy message.
    for (const char* item : {"Einstellungen ...", "&Neuer Standort ...", "Port-Status und Geräte &abfragen",
                             "&Anwenden – alle Stacks ...", "Gruppe &löschen ..."}) {
        W.Dialogs->Calls.clear();
        // Menu items are checked while busy: each one must answer with exactly one warning
        // carrying the wait text.
        TriggerMenuItem(*Form, item);
        ASSERT_EQ(W.Dialogs->Calls.size(), 1u) << item;
        EXPECT_EQ(W.Dialogs->Calls[0].Kind, "warning");
        EXPECT_EQ(W.Dialogs->Calls[0].Text, "Bitte warten, bis die laufende Switch-Aktion beendet ist.");
    }
    // Commands refuse through this check, which throws EConfigError while a job runs.
    EXPECT_THROW(Form->CheckNotBusy(), EConfigError);
    // Refusing touched neither the log nor the busy state.
    EXPECT_EQ(Log(), (std::vector<std::string>{Hint, "", "=== Lang ==="}));
    EXPECT_TRUE(p.Busy());

    // Releasing the job must bring back the enabled buttons and combos, the arrow cursor and a
    // passing CheckNotBusy.
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return !p.Busy(); }));
    for (QPushButton* b : p.Buttons())
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(p.SiteCombo()->isEnabled());
    EXPECT_TRUE(p.StackCombo()->isEnabled());
    EXPECT_EQ(Form->cursor().shape(), Qt::ArrowCursor);
    EXPECT_NO_THROW(Form->CheckNotBusy());
}

TEST(JobsClosing, ClosingDuringALongJobEndsItAndDropsWhatItQueuesLater) {
    TWindowFixture w;
    TFormMain& form = w.Create();
    auto lateResultRan = std::make_shared<std::atomic<bool>>(false);
    auto jobEnded = std::make_shared<std::atomic<bool>>(false);
    // The promise is held by shared_ptr so the job's copy stays valid whatever the test does next.
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> startedF = started->get_future();
    form.RunAsync("Lang", [lateResultRan, jobEnded, started](TJobContext& ctx) {
        started->set_value();
        // A job that watches the window's abort, as a session's waits do.
        auto until = std::chrono::steady_clock::now() + 60s;
        // The loop ends only through ctx.Aborted() or the 60s limit. Finishing within 3s therefore
        // shows that closing set the abort.
        while (!ctx.Aborted() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ctx.Log("nach dem Schließen");
        ctx.Queue([lateResultRan] { lateResultRan->store(true); });
        jobEnded->store(true);
        throw ESshError("abgebrochen");
    });
    // Closing only after the job has started means the abort really reaches a running job.
    ASSERT_EQ(startedF.wait_for(5s), std::future_status::ready);
    auto t0 = std::chrono::steady_clock::now();
    form.close();
    w.Form.reset(); // destroys the window while the job still runs
    // The job is taken as finished once the global thread pool is idle, because the wait relies on
    // that pool.
    QThreadPool::globalInstance()->waitForDone(10000);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(jobEnded->load());
    EXPECT_LT(took, 3s);
    // Whatever the job queued after the window was gone is dropped.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(lateResultRan->load());
    EXPECT_TRUE(w.Dialogs->Calls.empty());
}

TEST(JobsClosing, ClosingEndsTheJobsSshClientAtOnce) {
    TWindowFixture w;
    // An SSH client that never answers: the session would wait for its first
    // output for the whole login time-out.
    std::string client = w.Home.Path() + "/silent-ssh";
    WriteFile(client, "#!/bin/sh\nexec sleep 120\n");
    // With owner_all the script can be run as the client.
    std::filesystem::permissions(client, std::filesystem::perms::owner_all);
    TFormMain& form = w.Create();
    auto failed = std::make_shared<std::atomic<bool>>(false);
    auto opened = std::make_shared<std::promise<void>>();
    std::future<void> openedF = opened->get_future();
    form.RunAsync("Konfiguration lesen von 127.0.0.1", [client, failed, opened](TJobContext& ctx) {
        TSshParams params;
        params.PlinkPath = client;
        params.Host = "127.0.0.1";
        params.User = "super";
        params.Password = "geheim";
        TPlinkSession session(params, ctx.LogProc());
        // The hold lives until the lambda returns and ties the session to the window's abort, so
        // closing can end the client during Open.
        auto hold = ctx.Hold(session);
        opened->set_value();
        try {
            session.Open();
        } catch (const ESshError&) {
            failed->store(true);
            throw;
        }
    });
    ASSERT_EQ(openedF.wait_for(5s), std::future_status::ready);
    // The delay gives the session time to start its client process before the window closes.
    std::this_thread::sleep_for(200ms); // let the session start its client
    auto t0 = std::chrono::steady_clock::now();
    form.close();
    w.Form.reset();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    auto took = std::chrono::steady_clock::now() - t0;
    // Open must fail with ESshError, and the whole shutdown must take under 5s instead of waiting
    // out the 120s sleep.
    EXPECT_TRUE(failed->load());
    EXPECT_LT(took, 5s);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(w.Dialogs->Calls.empty());
}

} // namespace
} // namespace sylvenet
