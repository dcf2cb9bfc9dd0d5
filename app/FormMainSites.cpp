// Sites and stacks in the window: the sites folder and its first site, the
// two selectors, opening a site and one of its stacks, the autosave; and the
// connection data of the open stack with its passwords.
#include "app/FormMain.h"

#include "app/IniFile.h"
#include "app/Platform.h"
#include "engine/Text.h"
#include "session/Secrets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace sylvenet {

namespace {

// The keys of the section "ssh" in which older versions kept their one switch.
constexpr const char* OldSshKeys[] = {"host", "user", "port", "hostkey"};

// Sets a flag for the life of the object, also when an exception leaves.
class TFlagHold {
  public:
    explicit TFlagHold(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
    ~TFlagHold() { FFlag = FOld; }
    TFlagHold(const TFlagHold&) = delete;
    TFlagHold& operator=(const TFlagHold&) = delete;

  private:
    bool& FFlag;
    bool FOld;
};

// Whether path lies inside folder (exact comparison: letter case makes
// another folder here).
bool IsInside(const std::string& path, const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/';
}

} // namespace

// ------------------------------------------------------------- sites folder

void TFormMain::OpenStartSite() {
    const std::string folder = GetSitesDir();
    const std::string configFolder = std::filesystem::path(GetSettingsPath()).parent_path().string();
    try {
        // The default sites folder lies in the settings folder, which holds
        // the backups too: only its owner may look into it.
        if (IsInside(folder, configFolder)) CreatePrivateFolder(configFolder);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) throw EFileError(ec.message());
    } catch (const std::exception& e) {
        Log("Standort-Ordner nicht verfügbar: " + folder + " - " + e.what());
    }

    RefreshSiteEntries();
    if (FSiteEntries.empty()) {
        CreateDefaultSite();
        RefreshSiteEntries();
    }
    if (FSiteEntries.empty()) {
        Log("FEHLER: Im Standort-Ordner kann nicht gespeichert werden: " + folder +
            " (Einstellungen → Standorte → Ordner).");
        FillStackCombo();
        ClearState();
        return;
    }

    std::string last;
    try {
        last = TIniFile(GetSettingsPath()).ReadString("sites", "last", "");
    } catch (...) {
        // an unreadable settings file was reported when it was loaded
    }
    size_t index = 0;
    for (size_t i = 0; i < FSiteEntries.size(); ++i)
        if (FSiteEntries[i].Id == last) index = i;

    try {
        OpenSite(FSiteEntries[index].FileName);
    } catch (const std::exception& e) {
        Log(std::string("FEHLER: ") + e.what());
        FillStackCombo();
        ClearState();
    }
}

void TFormMain::CreateDefaultSite() {
    auto site = std::make_unique<TSite>();
    site->Name = "Standort 1";
    TSiteStack* stack = site->AddStack("Stack 1");

    // Older versions kept one switch in the section "ssh" of settings.ini and
    // its passwords under two fixed keychain accounts. They are taken over
    // into the first stack once the new site file holds it, so that a failed
    // save loses nothing.
    const std::string settingsPath = GetSettingsPath();
    bool takeOver = false;
    std::error_code ec;
    if (std::filesystem::is_regular_file(settingsPath, ec)) {
        try {
            TIniFile ini(settingsPath);
            stack->Host = ini.ReadString("ssh", "host", "");
            stack->User = ini.ReadString("ssh", "user", "super");
            stack->SshPort = std::clamp(ini.ReadInteger("ssh", "port", 22), 1, 65535);
            stack->HostKey = ini.ReadString("ssh", "hostkey", "");
            if (!stack->Host.empty()) stack->Name = stack->Host;
            // Only an older version's file holds these keys; this version's
            // own (a new sites folder, say) has nothing to take over.
            for (const char* key : OldSshKeys)
                takeOver = takeOver || ini.ValueExists("ssh", key);
        } catch (...) {
            // a settings file that cannot be read was reported when loading it
        }
    }

    try {
        site->SaveToFile(UniqueSiteFileName(GetSitesDir(), site->Name, ""));
        Log("Standort \"" + site->Name + "\" angelegt: " + site->FileName);
    } catch (const std::exception& e) {
        Log(std::string("FEHLER: ") + e.what());
        return;
    }
    if (takeOver) TakeOverOldPasswords(stack->Id);
}

void TFormMain::TakeOverOldPasswords(const std::string& StackId) {
    FTakeoverTried = true;
    // This runs whatever the setting for saving passwords says: the old
    // items are there already, and only move. An unanswered read (keychain
    // locked or not running) is no "none stored": the takeover waits for a
    // later start, the old keys and items stay meanwhile.
    bool done = true;
    const auto takeOver = [&](const std::string& oldAccount, const std::string& account,
                              std::map<std::string, std::string>& memory) {
        const std::optional<std::string> old = FKeychain.Load(oldAccount);
        if (!old) {
            done = false;
            return;
        }
        if (old->empty()) return;
        // The old password is older than anything the stack's own account
        // holds or this run wants there (typed, or to be deleted), and than
        // what this program wrote there while the takeover waited (an
        // account emptied since is empty on purpose): it moves only into an
        // account the keychain answered is empty, and never replaces a
        // password. Otherwise the old item just goes.
        bool vacant = memory.count(StackId) == 0 && !FKeychain.Outstanding(account) &&
                      !DeletionKept(account) && FTakeoverWritten.count(account) == 0;
        if (vacant) {
            const std::optional<std::string> current = FKeychain.Load(account);
            if (!current) {
                done = false;
                return;
            }
            vacant = current->empty();
        }
        if (vacant) {
            memory[StackId] = *old;
            FKeychain.Save(account, *old, TKeychainRetry::Refused);
            // Moved only when the keychain itself gives it back: the store
            // would answer with a refused write's value, and the old item
            // would go while the new one is not there.
            if (KeychainRead(account) != *old) {
                done = false;
                return;
            }
        }
        ReportKeychain(FKeychain.Save(oldAccount, "", TKeychainRetry::Refused), oldAccount, true);
    };
    takeOver(TakeoverOldAccounts[0], TakeoverPrefixes[0] + StackId, FPasswords);
    takeOver(TakeoverOldAccounts[1], TakeoverPrefixes[1] + StackId, FEnablePws);

    try {
        TIniFile ini(GetSettingsPath());
        if (done) {
            for (const char* key : OldSshKeys)
                if (ini.ValueExists("ssh", key)) ini.DeleteKey("ssh", key);
            if (ini.ValueExists("ssh", TakeoverKey)) ini.DeleteKey("ssh", TakeoverKey);
            for (const char* prefix : TakeoverPrefixes)
                if (ini.ValueExists("ssh", TakeoverWrittenKey(prefix)))
                    ini.DeleteKey("ssh", TakeoverWrittenKey(prefix));
        } else {
            ini.WriteString("ssh", TakeoverKey, StackId);
            Log("Schlüsselbund gesperrt oder nicht erreichbar: Die Passwörter der früheren "
                "Einstellungen sind noch nicht übernommen. Neuer Versuch beim nächsten Start.");
        }
        ini.UpdateFile();
        FTakeoverStackId = done ? std::string() : StackId;
        if (done) {
            FTakeoverWritten.clear();
            FKept.TakeoverWritten.clear();
        }
    } catch (const std::exception& e) {
        Log(std::string("FEHLER: ") + e.what());
    }
}

void TFormMain::RefreshSiteEntries() {
    // The heads of the files are read: the open site's must be its latest.
    FlushSiteWrites();
    FSiteEntries = ListSites(GetSitesDir());
    FillSiteCombo();
}

void TFormMain::FillSiteCombo() {
    TFlagHold hold(FUpdatingSites);
    cbSite->clear();
    for (const TSiteEntry& e : FSiteEntries)
        cbSite->addItem(QString::fromStdString(e.Name));
    cbSite->setCurrentIndex(-1);
    if (!FSite) return;
    // The selector follows the open file. Compared exactly: two names that
    // differ in letter case are two files here.
    int selected = -1;
    for (size_t i = 0; i < FSiteEntries.size(); ++i)
        if (FSiteEntries[i].FileName == FSite->FileName) selected = static_cast<int>(i);
    cbSite->setCurrentIndex(selected);
}

void TFormMain::FillStackCombo() {
    TFlagHold hold(FUpdatingSites);
    cbStack->clear();
    cbStack->setCurrentIndex(-1);
    if (!FSite) return;
    int selected = -1;
    for (size_t i = 0; i < FSite->Stacks.size(); ++i) {
        cbStack->addItem(QString::fromStdString(FSite->Stacks[i]->DisplayName()));
        if (FSite->Stacks[i].get() == FStack) selected = static_cast<int>(i);
    }
    cbStack->setCurrentIndex(selected);
}

// ------------------------------------------------------ sites and stacks

void TFormMain::OpenSite(const std::string& FileName) {
    SaveSite();
    std::unique_ptr<TSite> site;
    try {
        site = TSite::LoadFromFile(FileName);
    } catch (const std::exception& e) {
        FillSiteCombo();
        throw EConfigError(std::string("Standort kann nicht geöffnet werden: ") + e.what());
    }
    if (site->Stacks.empty()) site->AddStack("Stack 1");

    FStack = nullptr;
    FSite = std::move(site);
    FStackStates.clear();
    FStackStateTimes.clear();
    // Settings and the keychain are about to be written under the ids the
    // load put in place: the file takes them first, before any of that.
    // Where it cannot be written, the next load derives the same ids again.
    if (FSite->IdsRenewed) SaveSite();

    std::string stackId;
    try {
        stackId = TIniFile(GetSettingsPath()).ReadString("sites", "stack_" + FSite->Id, "");
    } catch (...) {
    }
    TSiteStack* stack = FSite->StackById(stackId);
    if (stack == nullptr) stack = FSite->Stacks.front().get();

    FillSiteCombo();
    LoadStack(stack);
    Log(Format("Standort \"%s\" geöffnet: %d Stack(s).", FSite->Name.c_str(),
               static_cast<int>(FSite->Stacks.size())));
}

void TFormMain::LoadStack(TSiteStack* Stack) {
    TFlagHold hold(FLoadingStack);
    FStack = Stack;
    // Names for the keychain's messages, also after the site is left.
    for (const auto& s : FSite->Stacks)
        FStackNames[s->Id] = s->DisplayName();
    if (!FTakeoverTried && !FTakeoverStackId.empty() && Stack->Id == FTakeoverStackId)
        TakeOverOldPasswords(Stack->Id);
    FPending.clear();
    LoadDeviceTables();

    edHost->setText(QString::fromStdString(Stack->Host));
    edUser->setText(QString::fromStdString(Stack->User));
    edPassword->setText(QString::fromStdString(StoredPassword(*Stack, TSecretRead::Selection)));
    FillStackCombo();

    std::unique_ptr<TSwitchState> state;
    if (!Stack->ConfigText.empty()) {
        try {
            state = ParseRunningConfig(Stack->ConfigText);
            if (!Stack->StatusText.empty()) ApplyPortStatus(*state, Stack->StatusText);
        } catch (const std::exception& e) {
            state.reset();
            Log(std::string("Gespeicherte Konfiguration des Stacks nicht lesbar: ") + e.what());
        }
    }
    if (!state) {
        // The stack's stored pending changes stay in the site untouched.
        ClearState();
        return;
    }
    SetState(std::move(state), Stack->ConfigSource, false);
    FStatusTime = Stack->StatusTime;
    const int32_t n = ApplyPending(Stack->PendingPorts, Stack->PendingVlans);
    UpdateStatusLine();
    ModelChanged();
    if (n > 0)
        Log(Format("Stack \"%s\": %d vorgemerkte Änderung(en) aus dem Standort übernommen.",
                   Stack->DisplayName().c_str(), n));
}

void TFormMain::SiteComboChange() {
    if (FUpdatingSites) return;
    const int index = cbSite->currentIndex();
    if (index < 0 || static_cast<size_t>(index) >= FSiteEntries.size()) return;
    const std::string fileName = FSiteEntries[static_cast<size_t>(index)].FileName;
    if (FSite && fileName == FSite->FileName) return;
    if (FBusy) {
        FillSiteCombo();
        return;
    }
    OpenSite(fileName);
    SaveSettings();
}

void TFormMain::StackComboChange() {
    if (FUpdatingSites || !FSite) return;
    const int index = cbStack->currentIndex();
    if (index < 0 || static_cast<size_t>(index) >= FSite->Stacks.size()) return;
    TSiteStack* stack = FSite->Stacks[static_cast<size_t>(index)].get();
    if (stack == FStack) return;
    if (FBusy) {
        FillStackCombo();
        return;
    }
    SaveSite();
    LoadStack(stack);
    SaveSettings();
}

bool TFormMain::SaveSite(std::string* Error) {
    FSaveTimer->stop();
    FlushSiteWrites();
    if (!FSite) return true;
    if (FStack != nullptr && FState) StorePendingChanges();
    try {
        FSite->SaveToFile(FSite->FileName);
    } catch (const std::exception& e) {
        Log(std::string("FEHLER beim Speichern des Standorts: ") + e.what());
        if (Error != nullptr) *Error = e.what();
        return false;
    }
    return true;
}

void TFormMain::SaveSiteInBackground() {
    if (!FSiteWriter) {
        SaveSite();
        return;
    }
    FSaveTimer->stop();
    if (!FSite) return;
    if (FStack != nullptr && FState) StorePendingChanges();
    FSiteWriter->Queue(*FSite, FSite->FileName);
}

void TFormMain::FlushSiteWrites() {
    if (FSiteWriter) FSiteWriter->Flush();
}

void TFormMain::SaveTimerTick() {
    SaveSiteInBackground();
}

void TFormMain::RestartSaveTimer() {
    if (!FSite || FLoadingStack) return;
    FSaveTimer->start(); // a running countdown starts over
}

void TFormMain::StorePendingChanges() {
    CollectPending(FStack->PendingPorts, FStack->PendingVlans);
}

// ------------------------------------------------ connection and passwords

void TFormMain::ConnectionEditChange(QObject* Sender) {
    if (FLoadingStack || FStack == nullptr) return;
    if (Sender == edPassword) {
        // Kept in memory (and, when allowed, in the keychain); never in the
        // site file, so the autosave is not touched.
        FPasswords[FStack->Id] = edPassword->text().toStdString();
        return;
    }
    FStack->Host = Trim(edHost->text().toStdString());
    FStack->User = Trim(edUser->text().toStdString());
    RestartSaveTimer();
}

void TFormMain::RequireSiteStack() const {
    if (!FSite || FStack == nullptr) throw EConfigError("Kein Standort/Stack geöffnet (Menü \"Standort\").");
}

TSshParams TFormMain::GetSshParams() {
    RequireSiteStack();
    TSshParams p;
    p.PlinkPath = FSettings.SshClient;
    p.Host = Trim(edHost->text().toStdString());
    p.Port = FStack->SshPort;
    p.User = Trim(edUser->text().toStdString());
    p.Password = ActionPassword(*FStack);
    p.HostKey = FStack->HostKey;
    if (p.Host.empty()) throw EConfigError("Bitte die IP des Stacks (Active Controller) eingeben.");
    if (!FStack->HostKey.empty()) {
        if (!FStack->HostKeyHost.empty() && !SameText(FStack->HostKeyHost, p.Host)) {
            Log(Format("Hinweis: Der hinterlegte Hostkey wurde für %s bestätigt, nicht für %s – er wird neu "
                       "abgefragt.",
                       FStack->HostKeyHost.c_str(), p.Host.c_str()));
            p.HostKey.clear();
        } else if (FStack->HostKeyHost.empty()) {
            FStack->HostKeyHost = p.Host;
        }
    }
    if (p.Password.empty()) throw EConfigError("Bitte das Passwort eingeben.");
    // Not before the refusal: a keychain that does not answer would keep
    // the user waiting once more for an action that cannot run.
    p.EnablePassword = StackEnablePassword(*FStack);
    SaveSettings(TKeychainRetry::Refused);
    SaveSiteInBackground();
    return p;
}

std::string TFormMain::StoredPassword(const TSiteStack& Stack, TSecretRead Read) {
    auto it = FPasswords.find(Stack.Id);
    if (it != FPasswords.end()) return it->second;
    std::string password = LoadSecret("pw_" + Stack.Id, Read).value_or("");
    // Only a password found counts: an empty entry would make the next save
    // delete the stored one, which a locked keychain merely kept back.
    if (!password.empty()) FPasswords[Stack.Id] = password;
    return password;
}

std::string TFormMain::ActionPassword(const TSiteStack& Stack) {
    const bool open = &Stack == FStack;
    if (open && !edPassword->text().isEmpty()) return edPassword->text().toStdString();
    // The field is empty also when the selection did not ask the keychain.
    const std::string password = StoredPassword(Stack, TSecretRead::Action);
    if (open && !password.empty()) edPassword->setText(QString::fromStdString(password));
    return password;
}

std::string TFormMain::StackEnablePassword(const TSiteStack& Stack) {
    auto it = FEnablePws.find(Stack.Id);
    if (it != FEnablePws.end()) return it->second;
    std::optional<std::string> value = LoadSecret("en_" + Stack.Id, TSecretRead::Action);
    // What a locked keychain kept back stays out of memory: as an empty entry
    // the next save of the settings would delete the stored password.
    if (!value) return {};
    FEnablePws[Stack.Id] = *value;
    return *value;
}

std::optional<std::string> TFormMain::LoadSecret(const std::string& Key, TSecretRead Read) const {
    if (!FSettings.SavePasswords) return std::string();
    // After a read went unanswered every selection would ask the desktop to
    // unlock the keyring again, or freeze the window until a silent service
    // times out. Selections go without until a call is answered again; a
    // switch action still reads, and its answer lets them read once more.
    if (Read == TSecretRead::Selection && FKeychain.Unanswered()) return std::nullopt;
    return FKeychain.Load(Key);
}

} // namespace sylvenet
