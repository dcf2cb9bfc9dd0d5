// Reading and applying on the worker thread: every routine here talks to the
// switch through its own session and reaches the window only through the
// environment (log lines, the session hold, the clock).
#include "app/SwitchJobs.h"

#include "app/FileNames.h"
#include "app/Platform.h"
#include "engine/Text.h"

#include <algorithm>
#include <filesystem>

namespace sylvenet {

namespace {

// How the session words a wait that ran out; only after such a failure can
// the switch still be busy with the command.
constexpr const char* TimeoutMessageStart = "Zeitüberschreitung beim Warten auf den Switch.";

// Texts of the job itself that carry something from outside (commands built
// from port names, the switch's answers, paths made from the host) pass here,
// so that a password never reaches the log or a message, as in the session.
class TMask {
  public:
    explicit TMask(const TSshParams& params) {
        if (!params.Password.empty()) FSecrets.push_back(params.Password);
        if (!params.EnablePassword.empty()) FSecrets.push_back(params.EnablePassword);
        // The longer one first, so that a password holding the other is hidden whole.
        std::sort(FSecrets.begin(), FSecrets.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }
    std::string operator()(std::string text) const {
        for (const std::string& s : FSecrets)
            text = ReplaceAll(std::move(text), s, "***");
        return text;
    }

  private:
    std::vector<std::string> FSecrets;
};

void Log(const TSwitchJobEnv& env, const std::string& line) {
    if (env.Log) env.Log(line);
}

TDateTime JobNow(const TSwitchJobEnv& env) { return env.Now ? env.Now() : Now(); }

// One session for one job. The hold is released before the session goes, so
// the window never aborts a session that no longer exists.
class TJobSession {
  public:
    TJobSession(const TSshParams& params, const TSwitchJobEnv& env)
        : FSession(std::make_unique<TPlinkSession>(params, env.Log, env.Timings)) {
        if (env.Hold) FHold = env.Hold(*FSession);
    }
    ~TJobSession() { Free(); }
    TJobSession(const TJobSession&) = delete;
    TJobSession& operator=(const TJobSession&) = delete;

    TPlinkSession& operator*() const { return *FSession; }
    TPlinkSession* operator->() const { return FSession.get(); }

    // Closes the client now; the results are parsed without it.
    void Free() {
        FHold.reset();
        FSession.reset();
    }

  private:
    std::unique_ptr<TPlinkSession> FSession;
    std::shared_ptr<void> FHold;
};

// A command of a read: logged as it is sent, then run.
std::string LoggedExecute(TPlinkSession& session, const TSwitchJobEnv& env, const char* command,
                          int timeoutMs) {
    Log(env, std::string(command) + " ...");
    return session.Execute(command, timeoutMs);
}

std::string CommandsText(const TStringList& commands) {
    std::string text;
    for (const std::string& c : commands)
        text += c + "\n";
    return text;
}

} // namespace

void QueryDevices(TPlinkSession& session, const TSwitchJobEnv& env, std::string& macText, std::string& arpText,
                  std::string& lldpText) {
    struct TDeviceCommand {
        const char* Command;
        int TimeoutMs;
        std::string* Out;
    };
    const TDeviceCommand commands[] = {
        {cli::ShowMacAddress, env.Timeouts.ShowMacAddressMs, &macText},
        {cli::ShowArp, env.Timeouts.ShowArpMs, &arpText},
        {cli::ShowLldpNeighborsDetail, env.Timeouts.ShowLldpMs, &lldpText},
    };
    const char* timedOut = nullptr;
    for (const TDeviceCommand& c : commands) {
        c.Out->clear();
        if (timedOut != nullptr) {
            // Whatever the switch still prints belongs to the command that ran
            // out of time; sending another would take that for its answer.
            Log(env, Format("\"%s\" fehlgeschlagen: %s", c.Command,
                            Format("übersprungen, weil der Switch \"%s\" nicht rechtzeitig beantwortet hat.",
                                   timedOut)
                                .c_str()));
            continue;
        }
        try {
            *c.Out = LoggedExecute(session, env, c.Command, c.TimeoutMs);
        } catch (const std::exception& e) {
            Log(env, Format("\"%s\" fehlgeschlagen: %s", c.Command, e.what()));
            c.Out->clear();
            if (std::string_view(e.what()).starts_with(TimeoutMessageStart)) timedOut = c.Command;
        }
    }
}

void ParseDeviceTables(const std::string& macText, const std::string& arpText, const std::string& lldpText,
                       TDeviceMap& devices, std::string& error) {
    devices = TDeviceMap();
    error.clear();
    if (macText.empty() && arpText.empty() && lldpText.empty()) return;
    try {
        devices = ParseDevices(macText, arpText, lldpText);
    } catch (const std::exception& e) {
        devices = TDeviceMap();
        error = e.what();
    }
}

TReadResult ReadStack(const TSshParams& params, const TSwitchJobEnv& env) {
    TReadResult r;
    {
        TJobSession session(params, env);
        session->Open();
        r.Cfg = LoggedExecute(*session, env, cli::ShowRunningConfig, env.Timeouts.ShowRunningConfigMs);
        r.Brief = LoggedExecute(*session, env, cli::ShowInterfacesBrief, env.Timeouts.ShowInterfacesBriefMs);
        QueryDevices(*session, env, r.MacT, r.ArpT, r.LldpT);
    }
    r.State = ParseRunningConfig(r.Cfg);
    ApplyPortStatus(*r.State, r.Brief);
    // Here rather than on the window's thread, which only takes the map over.
    ParseDeviceTables(r.MacT, r.ArpT, r.LldpT, r.Devices, r.DevicesError);
    return r;
}

TRefreshResult RefreshStatus(const TSshParams& params, const TSwitchJobEnv& env) {
    TRefreshResult r;
    {
        TJobSession session(params, env);
        session->Open();
        r.Brief = LoggedExecute(*session, env, cli::ShowInterfacesBrief, env.Timeouts.ShowInterfacesBriefMs);
        QueryDevices(*session, env, r.MacT, r.ArpT, r.LldpT);
    }
    r.St = ParsePortStatus(r.Brief);
    if (r.St.empty()) throw ESshError("Keine Port-Zeilen in \"show interfaces brief\" gefunden.");
    ParseDeviceTables(r.MacT, r.ArpT, r.LldpT, r.Devices, r.DevicesError);
    return r;
}

TApplyResult ApplyToSwitch(const TSshParams& params, const std::vector<TDesiredPort>& desired,
                           const std::vector<TVlanSpec>& specs, const std::string& expectedText, bool writeMem,
                           const std::string& backupFolder,
                           const std::function<void(const std::string&)>& backupAdded, const TSwitchJobEnv& env) {
    const TMask mask(params);
    auto logLine = [&](const std::string& line) { Log(env, mask(line)); };
    const TCommandTimeouts& t = env.Timeouts;
    TStringList commands, errors, cliErrors;

    TJobSession session(params, env);
    session->Open();

    logLine("Lese aktuelle Konfiguration ...");
    const std::string cfg = session->Execute(cli::ShowRunningConfig, t.ShowRunningConfigMs);
    PlanChanges(*ParseRunningConfig(cfg), desired, specs, commands, errors);
    if (!errors.empty()) throw ESshError(mask("Prüfung fehlgeschlagen: " + CommandsText(errors)));
    if (CommandsText(commands) != expectedText)
        throw ESshError("Die Konfiguration auf dem Switch weicht von der Vorschau ab (geändert oder Vorschau aus "
                        "Datei). Bitte \"Vom Switch lesen\", Soll prüfen und Vorschau wiederholen.");

    CreatePrivateFolder(backupFolder);
    // A backup never takes the place of another file: two stacks of one host
    // applied within one second each keep theirs, and a link of that name is
    // left alone. Only the owner may read it, like the folder it lies in.
    const std::string backupPath =
        WriteNewFile(backupFolder, BackupFileName(params.Host, JobNow(env)), Utf8Bom + cfg, 0600);
    logLine("Backup: " + backupPath);
    if (backupAdded) backupAdded(cfg);

    session->Execute(cli::ConfigureTerminal, t.ConfigCommandMs);
    bool refused = false;
    for (const std::string& command : commands) {
        // A command that fails itself (time-out, lost connection) leaves at
        // once: the switch's state is unknown, so "end" is not sent either.
        const std::string answer = session->Execute(command, t.ConfigCommandMs);
        logLine("  " + command);
        cliErrors.clear();
        if (FindCliErrors(answer, &cliErrors)) {
            refused = true;
            logLine("  !! " + Trim(Join(cliErrors, "\n")));
            break;
        }
    }
    session->Execute(cli::End, t.ConfigCommandMs);
    if (refused)
        throw ESshError(mask("Der Switch hat einen Fehler gemeldet - Abbruch, NICHT gespeichert. Bereits ausgeführte "
                             "Befehle sind nur in der running-config aktiv. Backup: " +
                             backupPath));

    logLine("Kontrolle ...");
    TApplyResult r;
    const std::string cfg2 = session->Execute(cli::ShowRunningConfig, t.ShowRunningConfigMs);
    std::unique_ptr<TSwitchState> state2 = ParseRunningConfig(cfg2);
    commands.clear();
    errors.clear();
    PlanChanges(*state2, desired, specs, commands, errors);
    if (!commands.empty() || !errors.empty())
        throw ESshError(Format("Nach dem Anwenden weichen noch %d Befehle ab - NICHT gespeichert. Bitte prüfen.",
                               static_cast<int>(commands.size())));
    logLine("Alle Änderungen angewendet und geprüft.");

    if (writeMem) {
        const std::string answer = session->Execute(cli::WriteMemory, t.WriteMemoryMs);
        logLine(Trim(answer));
        cliErrors.clear();
        if (FindCliErrors(answer, &cliErrors))
            throw ESshError(
                mask(Format("Speichern (write memory) fehlgeschlagen: %s", Trim(Join(cliErrors, "\n")).c_str())));
        logLine("Konfiguration gespeichert.");
    } else {
        logLine("Hinweis: nicht gespeichert - \"write memory\" fehlt noch.");
    }

    // The change is on the switch and verified; a status table that does not
    // come only costs the status.
    try {
        r.FinalBrief = session->Execute(cli::ShowInterfacesBrief, t.ShowInterfacesBriefMs);
        ApplyPortStatus(*state2, r.FinalBrief);
    } catch (const ESshError& e) {
        r.FinalBrief.clear();
        logLine(Format("\"%s\" fehlgeschlagen: %s", cli::ShowInterfacesBrief, e.what()));
    }
    session.Free();
    r.FinalCfg = cfg2;
    r.Done = std::move(state2);
    return r;
}

std::string BackupFileName(const std::string& host, TDateTime time) {
    std::string safe;
    size_t pos = 0;
    while (pos < host.size()) {
        const size_t start = pos;
        const char32_t cp = NextCodePoint(host, pos);
        const bool control = cp < 32 || cp == 127 || (cp >= 0x80 && cp <= 0x9F);
        const bool broken = cp == 0xFFFD && pos - start == 1; // a byte that is no UTF-8
        if (control || broken || cp == '/' || cp == '\\')
            safe += '_';
        else
            safe.append(host, start, pos - start);
    }
    return Format("%s_%s.cfg", safe.c_str(), FileTimeStamp(time).c_str());
}

} // namespace sylvenet
