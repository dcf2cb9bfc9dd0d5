// Preview and apply for all stacks of the open site: every stack is planned
// from what the site stores for it (its last configuration read, its pending
// changes and the site's groups), the stacks that need no help from the user
// are admitted, and one job applies them one after another, each exactly as a
// single apply, going on after a stack that fails.
#include "app/FormMain.h"

#include "app/JobSetup.h"
#include "engine/Text.h"

#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>

namespace sylvenet {

namespace {

// Left-justified in a field of width characters (code points, so that an
// umlaut takes one place); a longer text is never cut.
std::string Pad(const std::string& text, size_t width) {
    const size_t n = Utf8Length(text);
    return n >= width ? text : text + std::string(width - n, ' ');
}

std::string CommandsText(const TStringList& commands) {
    std::string text;
    for (const std::string& c : commands)
        text += c + "\n";
    return text;
}

int LineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string SkipLine(const std::string& reason) {
    return "  ACHTUNG: " + reason + " – wird bei \"Anwenden – alle Stacks\" übersprungen.";
}

constexpr const char* IdReason = "Stack-Kennung leer oder im Standort doppelt – den Standort neu öffnen";

} // namespace

// ------------------------------------------------------- states and params

bool TFormMain::StackIdUnique(const TSiteStack& Stack) const {
    if (!FSite || Stack.Id.empty()) return false;
    for (const auto& other : FSite->Stacks)
        if (other.get() != &Stack && other->Id == Stack.Id) return false;
    return true;
}

TSwitchState* TFormMain::StateOfStack(const TSiteStack& Stack) {
    if (&Stack == FStack) return FState.get();
    if (Stack.ConfigText.empty()) return nullptr;
    // The cache is keyed by id: a stack that shares its id with another
    // could be handed the other's state.
    if (!StackIdUnique(Stack)) return nullptr;
    auto cached = FStackStates.find(Stack.Id);
    auto time = FStackStateTimes.find(Stack.Id);
    // A reading that does not parse is remembered as none, so that it is
    // reported once and not by every view that asks again.
    if (cached != FStackStates.end() && time != FStackStateTimes.end() && time->second == Stack.ConfigTime)
        return cached->second.get();
    FStackStates.erase(Stack.Id);
    FStackStateTimes.erase(Stack.Id);
    std::unique_ptr<TSwitchState> state;
    try {
        state = ParseRunningConfig(Stack.ConfigText);
        if (!Stack.StatusText.empty()) ApplyPortStatus(*state, Stack.StatusText);
    } catch (const std::exception& e) {
        Log(Format("Konfiguration von Stack \"%s\" nicht lesbar: %s", Stack.DisplayName().c_str(), e.what()));
        FStackStates[Stack.Id] = nullptr;
        FStackStateTimes[Stack.Id] = Stack.ConfigTime;
        return nullptr;
    }
    TSwitchState* result = state.get();
    FStackStates[Stack.Id] = std::move(state);
    FStackStateTimes[Stack.Id] = Stack.ConfigTime;
    return result;
}

TSshParams TFormMain::StackParams(const TSiteStack& Stack) {
    TSshParams p;
    p.PlinkPath = FSettings.SshClient;
    p.Host = Trim(Stack.Host);
    p.Port = Stack.SshPort;
    p.User = Stack.User;
    p.Password = ActionPassword(Stack);
    p.EnablePassword = StackEnablePassword(Stack);
    p.HostKey = Stack.HostKey;
    return p;
}

// An apply to all stacks never asks: a stack takes part only when its key
// was confirmed for its current host in an earlier action on that stack.
bool TFormMain::StackReady(const TSiteStack& Stack, std::string& Reason) {
    Reason.clear();
    // Stacks are named by id across the job; a shared id could let one
    // stack's commands reach the other.
    if (!StackIdUnique(Stack)) {
        Reason = IdReason;
        return false;
    }
    const TSshParams p = StackParams(Stack);
    if (p.Host.empty())
        Reason = "keine IP eingetragen";
    else if (p.Password.empty())
        Reason = "kein Passwort gespeichert – den Stack einmal auswählen und das Passwort eingeben";
    else if (Stack.HostKey.empty() || !SameText(Stack.HostKeyHost, p.Host))
        Reason = "Hostkey noch nicht bestätigt – den Stack einmal auswählen und \"Vom Switch lesen\"";
    return Reason.empty();
}

// Builds the plan from a copy of the site's groups without the members that
// the stack does not have: the switch would refuse such a member's command
// only after the removals before it had run.
void TFormMain::PlanStack(const TSiteStack& Stack, const TSwitchState& State, const TVlanNameMap& Names,
                          bool LogSkips, std::vector<TDesiredPort>& Desired, std::vector<TVlanSpec>& Specs) {
    TSite scratch;
    for (const auto& g : FSite->Groups) {
        auto copy = std::make_unique<TSiteGroup>(*g);
        if (copy->Configured()) {
            const TPortKeys kept = GroupPortsToPlan(*g, Stack, &State, LogSkips);
            std::erase_if(copy->Members, [&](const TGroupMember& m) {
                return m.StackId == Stack.Id && std::find(kept.begin(), kept.end(), m.Port) == kept.end();
            });
        }
        scratch.Groups.push_back(std::move(copy));
    }
    BuildStackPlan(scratch, Stack, State, &Names, Desired, Specs);
}

// ---------------------------------------------------------------- preview

void TFormMain::PreviewAllStacks() {
    CheckNotBusy();
    RequireSiteStack();
    SaveSite();

    FMultiPending.clear();
    FMultiSkipped.clear();
    // What stands in the way of a stack, for the apply to name it.
    auto skip = [this](const std::string& name, const std::string& reason) {
        FMultiSkipped.push_back(Format("Stack \"%s\": %s", name.c_str(), reason.c_str()));
    };
    int ready = 0, skipped = 0, failed = 0;
    const TVlanNameMap names = CrossStackVlanNames();
    TStringList commands, errors;

    Log("");
    Log(Format("=== Vorschau – alle Stacks des Standorts „%s“ ===", FSite->Name.c_str()));
    for (const auto& stackPtr : FSite->Stacks) {
        const TSiteStack& s = *stackPtr;
        const std::string name = s.DisplayName();
        if (!StackIdUnique(s)) {
            Log(Format("Stack \"%s\":", name.c_str()));
            Log(SkipLine(IdReason));
            skip(name, IdReason);
            ++skipped;
            continue;
        }
        TSwitchState* st = StateOfStack(s);
        if (st == nullptr) {
            bool hasWork = !s.PendingPorts.empty() || !s.PendingVlans.empty();
            for (const auto& g : FSite->Groups)
                if (g->Configured() && !g->PortsOn(s.Id).empty()) hasWork = true;
            if (hasWork) {
                Log(Format("Stack \"%s\": noch keine Konfiguration gelesen – übersprungen (Stack wählen, \"Vom "
                           "Switch lesen\").",
                           name.c_str()));
                skip(name, "noch keine Konfiguration gelesen – den Stack auswählen und \"Vom Switch lesen\"");
                ++skipped;
            }
            continue;
        }

        std::vector<TDesiredPort> desired;
        std::vector<TVlanSpec> specs;
        PlanStack(s, *st, names, true, desired, specs);
        commands.clear();
        errors.clear();
        const std::vector<TPortChange> changes = PlanChanges(*st, desired, specs, commands, errors);
        if (!errors.empty()) {
            Log(Format("Stack \"%s\": FEHLER", name.c_str()));
            for (const std::string& e : errors)
                Log("  FEHLER: " + e);
            skip(name, "die Vorschau enthält Fehler – siehe Protokoll");
            ++failed;
            continue;
        }
        if (commands.empty()) {
            Log(Format("Stack \"%s\": keine Änderungen.", name.c_str()));
            continue;
        }

        Log("");
        Log(Format("--- Stack \"%s\" (%s): %d Port(s), %d Befehl(e)", name.c_str(), s.Host.c_str(),
                   static_cast<int>(changes.size()), static_cast<int>(commands.size())));
        for (const TVlanSpec& v : specs) {
            std::string status;
            const bool has = st->Vlans.count(v.Vid) > 0;
            if (v.Delete) {
                if (has) status = "löschen";
            } else if (!has && v.Vid != st->DefaultVlan) {
                status = "neu";
            } else if (!v.Name.empty() && v.Name != st->VlanName(v.Vid)) {
                status = "umbenennen";
            }
            if (!status.empty()) Log("  VLAN " + Pad(std::to_string(v.Vid), 5) + " " + Pad(status, 11) + " " + v.Name);
        }
        PortChangeListing(changes, st);
        Log("  Befehle (configure terminal):");
        for (const std::string& c : commands)
            Log("    " + c);

        std::string reason;
        if (StackReady(s, reason)) {
            FMultiPending[s.Id] = CommandsText(commands);
            ++ready;
        } else {
            Log(SkipLine(reason));
            skip(name, reason);
            ++skipped;
        }
    }

    Log("");
    Log(Format("Zusammenfassung: %d Stack(s) bereit zum Anwenden, %d übersprungen, %d mit Fehlern.", ready, skipped,
               failed));
    if (ready > 0)
        Log("Mit \"Anwenden – alle Stacks\" ausführen (Stand der Switche wird vorher je Stack erneut geprüft).");
    if (failed > 0) FServices.Dialogs->Message(this, "Die Vorschau enthält Fehler - siehe Protokoll.");
}

// ------------------------------------------------------------------ apply

void TFormMain::DoApplyAll() {
    CheckNotBusy();
    RequireSiteStack();
    if (FMultiPending.empty() && !FMultiSkipped.empty()) {
        // The preview ran, but admitted no stack: asking for it again would
        // hide why.
        std::string lines;
        for (const std::string& line : FMultiSkipped)
            lines += line + "\n";
        FServices.Dialogs->Message(this, "Kein Stack ist bereit zum Anwenden:\n\n" + lines +
                                             "\nDanach erneut \"Vorschau – alle Stacks\" ausführen.");
        return;
    }
    if (FMultiPending.empty()) {
        FServices.Dialogs->Message(this, "Bitte zuerst \"Vorschau – alle Stacks\" ausführen (nach jeder Änderung "
                                         "erneut).");
        return;
    }
    SaveSite();
    const TVlanNameMap names = CrossStackVlanNames();
    std::vector<TApplyJob> jobs;
    std::string summary;
    for (const auto& stackPtr : FSite->Stacks) {
        const TSiteStack& s = *stackPtr;
        auto admitted = FMultiPending.find(s.Id);
        if (admitted == FMultiPending.end()) continue;
        // Host, user or password may have changed since the preview without
        // a change of the wanted state: a stack no longer ready is left out.
        std::string reason;
        if (!StackReady(s, reason)) {
            Log(Format("Stack \"%s\":", s.DisplayName().c_str()));
            Log(SkipLine(reason));
            continue;
        }
        TSwitchState* st = StateOfStack(s);
        if (st == nullptr) continue;
        TApplyJob job;
        job.Stack = RefOf(&s);
        job.Name = s.DisplayName();
        job.P = StackParams(s);
        PlanStack(s, *st, names, false, job.Desired, job.Specs);
        job.Cmds = admitted->second;
        summary += Format("  • %s (%s): %d Befehle", job.Name.c_str(), s.Host.c_str(), LineCount(job.Cmds)) + "\n";
        jobs.push_back(std::move(job));
    }
    if (jobs.empty()) return;

    const bool writeMem = cbWriteMem->isChecked();
    const std::string question =
        Format("Änderungen auf %d Stack(s) ausführen?%s%s%s%s", static_cast<int>(jobs.size()), "\n\n",
               summary.c_str(), "\n",
               writeMem ? "Je Stack wird vorher der Stand geprüft und ein Backup angelegt, danach gespeichert (write "
                          "memory)."
                        : "Es wird NICHT gespeichert (write memory ist aus).");
    if (!FServices.Dialogs->Confirm(this, question)) return;
    // A switch action: what the keychain refused so far is tried again.
    SyncKeychain(TKeychainRetry::Refused);

    const TJobSetup setup{FSessionTimings, FCommandTimeouts, FServices.Clock};
    const std::string folder = BackupFolder();
    RunAsync(Format("Anwenden auf %d Stack(s) des Standorts „%s“", static_cast<int>(jobs.size()),
                    FSite->Name.c_str()),
             [this, jobs, writeMem, setup, folder](TJobContext& ctx) {
                 const TSwitchJobEnv env = setup.Env(ctx);
                 int ok = 0, failedCount = 0;
                 std::string errors;
                 for (const TApplyJob& job : jobs) {
                     // Closing the window ends the stack in progress; no
                     // further stack is started.
                     if (ctx.Aborted()) return;
                     ctx.Log("");
                     ctx.Log(Format("--- Stack \"%s\" (%s) ---", job.Name.c_str(), job.P.Host.c_str()));
                     try {
                         ApplyJob(job, writeMem, folder, ctx, env);
                         ++ok;
                     } catch (const std::exception& e) {
                         ++failedCount;
                         errors += "\n" + job.Name + ": " + e.what();
                         ctx.Log(Format("FEHLER Stack \"%s\": %s", job.Name.c_str(), e.what()));
                     }
                 }
                 ctx.Log("");
                 ctx.Log(Format("Fertig: %d Stack(s) angewendet, %d mit Fehler.", ok, failedCount));
                 if (failedCount > 0)
                     throw ESshError(Format("%d von %d Stack(s) wurden nicht angewendet:%s", failedCount,
                                            static_cast<int>(jobs.size()), errors.c_str()));
             });
}

void TFormMain::ApplyJob(const TApplyJob& Job, bool WriteMem, const std::string& Folder, const TJobContext& Ctx,
                         const TSwitchJobEnv& Env) {
    // `this` is used only in the queued closures, after the window's life
    // was checked.
    auto backupAdded = [this, Ctx, ref = Job.Stack](const std::string& text) {
        Ctx.Queue([this, ref, text] {
            if (TSiteStack* stack = ResolveStack(ref)) {
                stack->AddBackup(NowTime(), text);
                RestartSaveTimer();
            }
        });
    };
    auto result = std::make_shared<TApplyResult>(
        ApplyToSwitch(Job.P, Job.Desired, Job.Specs, Job.Cmds, WriteMem, Folder, backupAdded, Env));
    Ctx.Queue([this, Job, result] { AdoptStackApply(Job, *result); });
}

void TFormMain::AdoptStackApply(const TApplyJob& Job, TApplyResult& R) {
    TSiteStack* stack = ResolveStack(Job.Stack);
    if (stack == nullptr) return;
    const TDateTime now = NowTime();
    const std::string src = "Switch " + Job.P.Host + " (nach Änderung, " + DateTimeText(now) + ")";
    stack->ConfigText = R.FinalCfg;
    stack->ConfigTime = now;
    stack->ConfigSource = src;
    stack->StatusText = R.FinalBrief;
    stack->StatusTime = now;
    stack->PendingPorts.clear();
    stack->PendingVlans.clear();
    // Applied: its old admission must not be applied again, nor can it fail.
    FMultiPending.erase(stack->Id);
    // Parsed again on next use, even when the clock shows the time of the
    // state cached before.
    FStackStates.erase(stack->Id);
    FStackStateTimes.erase(stack->Id);
    if (stack == FStack) {
        SetState(std::move(R.Done), src, false);
    } else {
        R.Done.reset();
        RefreshGroupGrid();
    }
    SaveSiteInBackground();
}

} // namespace sylvenet
