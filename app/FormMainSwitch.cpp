// The switch workflows of the open stack as the window runs them: "Vom Switch
// lesen", the status and device refresh and "Config-Datei laden"; the preview
// with its listing; "Anwenden". What happens on the switch is done by the
// routines of SwitchJobs.h on a worker; this file gathers their input on the
// user-interface thread and adopts their results there.
#include "app/FormMain.h"

#include "app/JobSetup.h"
#include "engine/Text.h"

#include <QCheckBox>
#include <QLineEdit>

#include <filesystem>

namespace sylvenet {

namespace {

// Left-justified in a field of width characters (code points, so that an
// umlaut takes one place); a longer text is never cut.
std::string Pad(const std::string& text, size_t width) {
    const size_t n = Utf8Length(text);
    return n >= width ? text : text + std::string(width - n, ' ');
}

std::string ListingLine(const std::string& port, const std::string& untagged, const std::string& tagged,
                        const std::string& name) {
    return Pad(port, 10) + " " + Pad(untagged, 36) + " " + Pad(tagged, 44) + " " + name;
}

std::string FileNameOnly(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

// -------------------------------------------------------------- stack refs

TFormMain::TStackRef TFormMain::RefOf(const TSiteStack* Stack) const {
    if (!FSite || Stack == nullptr) return {};
    return {FSite->Id, FSite->FileName, Stack->Id};
}

TSiteStack* TFormMain::ResolveStack(const TStackRef& Ref) const {
    if (Ref.StackId.empty() || !FSite || FSite->Id != Ref.SiteId || FSite->FileName != Ref.SiteFile)
        return nullptr;
    return FSite->StackById(Ref.StackId);
}

// ----------------------------------------------------------------- reading

void TFormMain::DoReadSwitch() {
    CheckNotBusy();
    const TSshParams P = GetSshParams();
    const TJobSetup setup{FSessionTimings, FCommandTimeouts, FServices.Clock};
    RunAsync(
        "Konfiguration lesen von " + P.Host,
        [this, P, setup](TJobContext& ctx) {
            auto result = std::make_shared<TReadResult>(ReadStack(P, setup.Env(ctx)));
            // `this` is used only there, after the window's life was checked.
            ctx.Queue([this, P, result] { AdoptRead(P, *result); });
        },
        P.Host);
}

// A read and a status refresh both replace the stack's status and device
// texts, a failed device command with its empty text.
void TFormMain::StoreStatusTexts(std::string brief, std::string mac, std::string arp, std::string lldp,
                                 TDateTime time) {
    FStack->StatusText = std::move(brief);
    FStack->StatusTime = time;
    FStack->MacText = std::move(mac);
    FStack->ArpText = std::move(arp);
    FStack->LldpText = std::move(lldp);
    FStack->DevicesTime = time;
}

void TFormMain::AdoptRead(const TSshParams& P, TReadResult& R) {
    const TDateTime now = NowTime();
    const std::string src = "Switch " + P.Host + ", " + DateTimeText(now);
    if (FStack != nullptr) {
        FStack->ConfigText = std::move(R.Cfg);
        FStack->ConfigTime = now;
        FStack->ConfigSource = src;
        StoreStatusTexts(std::move(R.Brief), std::move(R.MacT), std::move(R.ArpT), std::move(R.LldpT), now);
        TakeDeviceTables(std::move(R.Devices), R.DevicesError);
    } else {
        LoadDeviceTables();
    }
    SetState(std::move(R.State), src, true);
    SaveSiteInBackground();
    Log(Format("%d Ports, %d VLANs gelesen, %d MAC-Adresse(n) an %d Port(s).", static_cast<int>(FRows.size()),
               static_cast<int>(FVlans.size()), MacCount(), static_cast<int>(FDevices.size())));
}

void TFormMain::DoRefreshStatus() {
    CheckNotBusy();
    RequireState();
    const TSshParams P = GetSshParams();
    const TJobSetup setup{FSessionTimings, FCommandTimeouts, FServices.Clock};
    RunAsync(
        "Port-Status abfragen von " + P.Host,
        [this, P, setup](TJobContext& ctx) {
            auto result = std::make_shared<TRefreshResult>(RefreshStatus(P, setup.Env(ctx)));
            ctx.Queue([this, result] { AdoptRefresh(*result); });
        },
        P.Host);
}

void TFormMain::AdoptRefresh(TRefreshResult& R) {
    if (!FState) return;
    // Names, VLANs and known ports stay; a port only the new table lists
    // gets a status but no row.
    FState->PortStatus = std::move(R.St);
    FStatusTime = NowTime();
    if (FStack != nullptr) {
        StoreStatusTexts(std::move(R.Brief), std::move(R.MacT), std::move(R.ArpT), std::move(R.LldpT),
                         FStatusTime);
        TakeDeviceTables(std::move(R.Devices), R.DevicesError);
    } else {
        LoadDeviceTables();
    }
    UpdateStatusLine();
    RefreshUnitList();
    RefreshPortGrid();
    RefreshSwitchFace();
    SaveSiteInBackground();
    Log(Format("Status von %d Ports aktualisiert, %d MAC-Adresse(n) an %d Port(s).",
               static_cast<int>(FState->PortStatus.size()), MacCount(), static_cast<int>(FDevices.size())));
}

void TFormMain::LoadConfigFile() {
    CheckNotBusy();
    RequireSiteStack();
    const auto file = FServices.Dialogs->OpenFile(
        this, "Konfiguration (*.cfg;*.txt;*.conf)|*.cfg;*.txt;*.conf|Alle Dateien|*.*", "");
    if (!file) return;
    LoadConfigFrom(*file);
}

void TFormMain::LoadConfigFrom(const std::string& path) {
    // Parsed before anything changes: a file that does not parse leaves the
    // stack as it was.
    std::string text = ReadTextFile(path);
    std::unique_ptr<TSwitchState> state = ParseRunningConfig(text);
    RequireConfiguration(*state, path);
    RequireSiteStack();
    AdoptFileConfig(path, std::move(text), std::move(state), " (offline - Anwenden liest den Switch neu)");
}

void TFormMain::RequireConfiguration(const TSwitchState& state, const std::string& path) {
    // A file in which no VLAN, no interface and no stack unit was found
    // would leave the stack without ports, and every group port pending.
    if (state.Vlans.empty() && state.KnownPorts.Empty() && state.UnitModels.empty())
        throw EConfigError(Format("In der Datei \"%s\" steht keine Switch-Konfiguration (kein VLAN, keine "
                                  "Schnittstelle, keine Stack-Unit). Der bisherige Stand bleibt.",
                                  path.c_str()));
}

void TFormMain::AdoptStartupConfig(const std::string& path, std::string text,
                                   std::unique_ptr<TSwitchState> state) {
    if (FStack == nullptr) return;
    AdoptFileConfig(path, std::move(text), std::move(state), "");
}

// A configuration from a file replaces what the stack held from the switch:
// its status and device texts belong to another reading and are dropped.
void TFormMain::AdoptFileConfig(const std::string& path, std::string text, std::unique_ptr<TSwitchState> state,
                                const std::string& sourceSuffix) {
    const TDateTime now = NowTime();
    FStack->ConfigText = std::move(text);
    FStack->ConfigTime = now;
    FStack->ConfigSource = "Datei " + FileNameOnly(path) + ", " + DateTimeText(now) + sourceSuffix;
    FStack->StatusText.clear();
    FStack->MacText.clear();
    FStack->ArpText.clear();
    FStack->LldpText.clear();
    FStack->StatusTime = 0;
    FStack->DevicesTime = 0;
    LoadDeviceTables();
    SetState(std::move(state), FStack->ConfigSource, true);
    SaveSite();
    Log(Format("Config-Datei geladen: %s (%d Ports, %d VLANs)", path.c_str(), static_cast<int>(FRows.size()),
               static_cast<int>(FVlans.size())));
}

void TFormMain::LoadDeviceTables() {
    TDeviceMap map;
    std::string error;
    if (FStack != nullptr) ParseDeviceTables(FStack->MacText, FStack->ArpText, FStack->LldpText, map, error);
    TakeDeviceTables(std::move(map), error);
}

void TFormMain::TakeDeviceTables(TDeviceMap Devices, const std::string& Error) {
    if (!Error.empty()) Log("Geräte-Tabellen nicht lesbar: " + Error);
    FDevices = std::move(Devices);
    FSearchFrom = 0;
}

// ----------------------------------------------------------------- preview

std::vector<TDesiredPort> TFormMain::BuildDesired() const {
    RequireState();
    std::vector<TDesiredPort> out;
    out.reserve(FRows.size());
    for (const TPortRow& row : FRows) {
        TDesiredPort d;
        d.Port = row.Port;
        d.Untagged = row.SollU;
        d.Tagged = row.SollT;
        d.SetTagged = true;
        d.Name = row.SollName;
        d.SetName = row.SollName != row.IstName;
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<TVlanSpec> TFormMain::BuildSpecs() const {
    std::vector<TVlanSpec> out;
    for (const auto& [vid, plan] : FVlans) {
        if (!plan.Delete && plan.Exists && plan.Name == plan.IstName) continue;
        out.push_back({plan.Vid, plan.Name, plan.Delete});
    }
    return out;
}

void TFormMain::Preview() {
    CheckNotBusy();
    const std::vector<TDesiredPort> desired = BuildDesired();
    const std::vector<TVlanSpec> specs = BuildSpecs();
    TStringList commands, errors;
    const std::vector<TPortChange> changes = PlanChanges(*FState, desired, specs, commands, errors);

    // Hundreds of lines: they go to the log as one block.
    TStringList out{"", "=== Vorschau ==="};
    if (FSite && FStack != nullptr)
        for (const auto& g : FSite->Groups)
            if (g->Configured()) GroupPortsToPlan(*g, *FStack, FState.get(), false, &out);
    if (!specs.empty()) {
        out.push_back("VLAN-Änderungen:");
        for (const TVlanSpec& spec : specs) {
            auto it = FVlans.find(spec.Vid);
            const std::string status = it != FVlans.end() ? it->second.Status() : std::string();
            out.push_back("  VLAN " + Pad(std::to_string(spec.Vid), 5) + " " + Pad(status, 14) + " " + spec.Name);
        }
        out.push_back("");
    }
    for (std::string& line : PortChangeLines(changes, nullptr))
        out.push_back(std::move(line));
    FPending.clear();
    if (!errors.empty()) {
        for (const std::string& e : errors)
            out.push_back("FEHLER: " + e);
        LogLines(out);
        FServices.Dialogs->Message(this, "Die Vorschau enthält Fehler - siehe Protokoll.");
        return;
    }
    if (commands.empty()) {
        out.push_back("Nichts zu tun - der Switch entspricht dem Soll-Zustand.");
        LogLines(out);
        return;
    }
    out.push_back("");
    out.push_back("Befehle (configure terminal):");
    for (const std::string& c : commands)
        out.push_back("  " + c);
    FPending = commands;
    out.push_back(Format("%d VLAN-Änderungen, %d Ports, %d Befehle. Mit \"Anwenden\" ausführen.",
                         static_cast<int>(specs.size()), static_cast<int>(changes.size()),
                         static_cast<int>(commands.size())));
    LogLines(out);
}

std::string TFormMain::ListingVlanLabel(int32_t Vid, const TSwitchState* State) const {
    if (State == nullptr) return VlanLabel(Vid);
    const std::string name = State->VlanName(Vid);
    return name.empty() ? std::to_string(Vid) : Format("%d (%s)", Vid, name.c_str());
}

void TFormMain::PortChangeListing(const std::vector<TPortChange>& Changes, const TSwitchState* State) {
    LogLines(PortChangeLines(Changes, State));
}

TStringList TFormMain::PortChangeLines(const std::vector<TPortChange>& Changes, const TSwitchState* State) const {
    if (Changes.empty()) return {"Keine Port-Änderungen."};
    TStringList out;
    out.reserve(Changes.size() + 2);
    out.push_back(ListingLine("Port", "Untagged", "Tagged", "Name"));
    out.push_back(std::string(110, '-'));
    for (const TPortChange& c : Changes) {
        const std::string untagged =
            c.OldUntagged == c.NewUntagged
                ? ListingVlanLabel(c.NewUntagged, State)
                : ListingVlanLabel(c.OldUntagged, State) + " -> " + ListingVlanLabel(c.NewUntagged, State);
        const std::string oldT = VlanListText(c.OldTagged);
        const std::string newT = VlanListText(c.NewTagged);
        const std::string tagged =
            oldT == newT ? oldT : (oldT.empty() ? "-" : oldT) + " -> " + (c.NewTagged.empty() ? "-" : newT);
        const std::string name =
            c.NameChanged ? Format("\"%s\" -> \"%s\"", c.OldName.c_str(), c.NewName.c_str()) : c.NewName;
        out.push_back(ListingLine(PortToStr(c.Port), untagged, tagged, name));
    }
    return out;
}

// ------------------------------------------------------------------- apply

std::string TFormMain::BackupFolder() const {
    return (std::filesystem::path(GetSettingsPath()).parent_path() / "backups").string();
}

void TFormMain::DoApply() {
    CheckNotBusy();
    const TStackRef ref = RefOf(FStack);
    if (FPending.empty()) {
        FServices.Dialogs->Message(this, "Bitte zuerst \"Vorschau\" ausführen (nach jeder Änderung erneut).");
        return;
    }
    const TSshParams P = GetSshParams();
    const std::vector<TDesiredPort> desired = BuildDesired();
    const std::vector<TVlanSpec> specs = BuildSpecs();
    std::string pendingText;
    for (const std::string& line : FPending)
        pendingText += line + "\n";
    const bool writeMem = cbWriteMem->isChecked();
    const std::string question =
        Format("%d Befehle auf %s ausführen?%s%s", static_cast<int>(FPending.size()), P.Host.c_str(), "\n",
               writeMem ? "Anschließend wird gespeichert (write memory)." : "Es wird NICHT gespeichert.");
    // Everything the job needs was taken above; nothing of the model is
    // held across the box.
    if (!FServices.Dialogs->Confirm(this, question)) return;

    const TJobSetup setup{FSessionTimings, FCommandTimeouts, FServices.Clock};
    const std::string folder = BackupFolder();
    RunAsync(
        "Anwenden auf " + P.Host,
        [this, P, ref, desired, specs, pendingText, writeMem, setup, folder](TJobContext& ctx) {
            // Queued at once, so that the site file holds the backup soon
            // even when the apply fails later.
            auto backupAdded = [this, ctx, ref, clock = setup.Clock](const std::string& text) {
                ctx.Queue([this, ref, clock, text] {
                    if (TSiteStack* stack = ResolveStack(ref)) {
                        stack->AddBackup(clock->Now(), text);
                        RestartSaveTimer();
                    }
                });
            };
            auto result = std::make_shared<TApplyResult>(
                ApplyToSwitch(P, desired, specs, pendingText, writeMem, folder, backupAdded, setup.Env(ctx)));
            ctx.Queue([this, P, ref, result] { AdoptApply(P, ref, *result); });
        },
        P.Host);
}

void TFormMain::AdoptApply(const TSshParams& P, const TStackRef& Ref, TApplyResult& R) {
    TSiteStack* stack = ResolveStack(Ref);
    // Only the stack the apply ran for takes the new state; another one keeps
    // its texts and pending changes.
    if (stack == nullptr || stack != FStack) return;
    const TDateTime now = NowTime();
    const std::string src = "Switch " + P.Host + " (nach Änderung, " + DateTimeText(now) + ")";
    stack->ConfigText = R.FinalCfg;
    stack->ConfigTime = now;
    stack->ConfigSource = src;
    stack->StatusText = R.FinalBrief;
    stack->StatusTime = now;
    SetState(std::move(R.Done), src, false);
    SaveSiteInBackground();
}

} // namespace sylvenet
