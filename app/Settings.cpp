// settings.ini: its path, reading it at start-up, writing it with the keychain
// items, and the command "Einstellungen ...".
#include "app/FormMain.h"

#include "app/IniFile.h"
#include "app/Platform.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "session/Secrets.h"
#include "session/Ssh.h"
#include "ui/Dialogs.h"

#include <QCheckBox>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

namespace sylvenet {

namespace {

constexpr const char* ConfigFolderName = "SylvenetConfig";
constexpr const char* SettingsFileName = "settings.ini";
constexpr const char* GridStems[2] = {"ports2", "vlans"};
// Keychain deletions still to do: the account names only, never a secret.
constexpr const char* KeychainSection = "keychain";
constexpr const char* DeleteAllKey = "deleteall";

std::string PendingKey(int n) {
    return "remove" + std::to_string(n);
}

// The same list as the previous version wrote it, names as they stand; still
// read, and dropped at the next write.
std::string RawPendingKey(int n) {
    return "delete" + std::to_string(n);
}

// The file's reader trims values and reads a file with one byte that is not
// UTF-8 as Windows-1252: a name written as it stands could come back as
// another account. Every byte but letters, digits, "-", "_" and "." is
// written as %XX, so the name reads back byte for byte.
bool PlainAccountByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

std::string EncodeAccount(const std::string& account) {
    static const char* const Hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : account) {
        const auto c = static_cast<unsigned char>(ch);
        if (PlainAccountByte(c)) {
            out += ch;
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

// Nothing for a value this program did not write.
std::optional<std::string> DecodeAccount(const std::string& text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (PlainAccountByte(c)) {
            out += text[i];
            continue;
        }
        if (c != '%' || i + 2 >= text.size() || digit(text[i + 1]) < 0 || digit(text[i + 2]) < 0)
            return std::nullopt;
        out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
        i += 2;
    }
    return out;
}

// A stack's keychain account: "pw_" + stack id holds the login password,
// "en_" + stack id the enable password.
struct TStackAccount {
    std::string StackId;
    bool Login = true;
};

std::optional<TStackAccount> StackAccountOf(const std::string& account) {
    if (account.rfind("pw_", 0) == 0) return TStackAccount{account.substr(3), true};
    if (account.rfind("en_", 0) == 0) return TStackAccount{account.substr(3), false};
    return std::nullopt;
}

std::string FolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

// A folder name without trailing separators.
std::string WithoutTrailingSeparator(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

std::string SettingsFolder() {
    return JoinPath(HomeFolder(), ConfigFolderName);
}

std::string TFormMain::GetSettingsPath() const {
    return JoinPath(SettingsFolder(), SettingsFileName);
}

TAppSkin TFormMain::ReadSkinSetting() const {
    // Before any control exists: a file that cannot be read gives the
    // default here; loading the settings reports it afterwards.
    try {
        std::string path = GetSettingsPath();
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return skDark;
        TIniFile ini(path);
        return SkinFromName(ini.ReadString("options", "skin", SkinName(skDark)));
    } catch (...) {
        return skDark;
    }
}

void TFormMain::LoadSettings() {
    std::string path = GetSettingsPath();
    FSettings.SshClient = DefaultSshPath();
    FSettings.SavePasswords = true;
    FSettings.Skin = CurrentSkin();
    FSettings.SitesDir = JoinPath(FolderOf(path), "Standorte");
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;

    TIniFile ini(path);
    FSettings.SshClient = ini.ReadString("ssh", "plink", FSettings.SshClient);
    FSettings.SavePasswords = ini.ReadBool("ssh", "savepasswords", true);
    const std::string sitesDir = ini.ReadString("sites", "dir", FSettings.SitesDir);
    // A folder taken relative to wherever the program was started would
    // scatter site files there; an empty one names the start folder itself.
    if (!Trim(sitesDir).empty() && std::filesystem::path(sitesDir).is_absolute())
        FSettings.SitesDir = sitesDir;
    else
        Log(Format("Der Standort-Ordner \"%s\" in settings.ini ist kein vollständiger Pfad; es gilt der "
                   "Standard-Ordner %s.",
                   sitesDir.c_str(), FSettings.SitesDir.c_str()));
    cbWriteMem->setChecked(ini.ReadBool("options", "writemem", true));
    // Deletions an earlier run could not carry out, and an unfinished
    // takeover of the old single-switch passwords.
    const auto keep = [this](const std::optional<std::string>& account) {
        if (!account || account->empty()) return;
        FKeychain.AddUndeleted(*account);
        FKept.Accounts.insert(*account);
    };
    for (int n = 1; ini.ValueExists(KeychainSection, PendingKey(n)); ++n)
        keep(DecodeAccount(ini.ReadString(KeychainSection, PendingKey(n), "")));
    for (int n = 1; ini.ValueExists(KeychainSection, RawPendingKey(n)); ++n) {
        const std::string account = ini.ReadString(KeychainSection, RawPendingKey(n), "");
        if (!HasControlChar(account)) keep(account);
    }
    if (ini.ReadBool(KeychainSection, DeleteAllKey, false)) {
        FKeychain.AddDeleteAll();
        FKept.DeleteAll = true;
    }
    FTakeoverStackId = ini.ReadString("ssh", TakeoverKey, "");
    if (!FTakeoverStackId.empty())
        for (const char* prefix : TakeoverPrefixes) {
            const std::string account = prefix + FTakeoverStackId;
            if (ini.ReadBool("ssh", TakeoverWrittenKey(prefix), false)) {
                FKept.TakeoverWritten.insert(account);
                FTakeoverWritten.insert(account);
            }
        }

    QTableView* grids[2] = {Grid, VlanGrid};
    for (int g = 0; g < 2; ++g) {
        QTableView* grid = grids[g];
        const std::string stem = GridStems[g];
        const int count = grid->model()->columnCount();
        std::string hidden = ini.ReadString("columns", stem + "_hidden", "");
        size_t start = 0;
        while (start <= hidden.size()) {
            size_t comma = hidden.find(',', start);
            std::string piece =
                Trim(hidden.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            int index = ParseIniInteger(piece).value_or(-1);
            if (index >= 0 && index < count) grid->setColumnHidden(index, true);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        bool anyVisible = false;
        for (int c = 0; c < count; ++c)
            anyVisible = anyVisible || !grid->isColumnHidden(c);
        if (!anyVisible) grid->setColumnHidden(0, false);
        int sort = ini.ReadInteger("columns", stem + "_sort", -1);
        if (sort >= 0 && sort < count) {
            FSortCol[g] = sort;
            FSortDesc[g] = ini.ReadBool("columns", stem + "_sortdesc", false);
        }
    }
}

void TFormMain::SaveSettings(TKeychainRetry Retry) {
    std::string path = GetSettingsPath();
    // The folder holds the sites and the configuration backups with their
    // secrets: only its owner may look into it.
    CreatePrivateFolder(FolderOf(path));
    std::unique_ptr<TIniFile> file;
    try {
        file = std::make_unique<TIniFile>(path);
    } catch (const EFileError&) {
        // A damaged file would refuse this save and every later one, and with
        // them every switch action: it is kept beside under another name and
        // the settings are written anew. Anything but a plain file at that
        // place is the user's and stays.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) throw;
        const std::string aside = path + ".defekt-" + FileTimeStamp(FServices.Clock->Now());
        std::filesystem::rename(path, aside, ec);
        if (ec) throw;
        Log(Format("Die Datei \"%s\" war nicht lesbar und liegt jetzt unter \"%s\"; die Einstellungen werden neu "
                   "geschrieben.",
                   path.c_str(), aside.c_str()));
        file = std::make_unique<TIniFile>(path);
    }
    TIniFile& ini = *file;
    std::optional<TKeptDeletions> kept;
    const auto update = [&] {
        ini.UpdateFile();
        if (kept) FKept = std::move(*kept);
    };
    try {
        ini.WriteString("ssh", "plink", FSettings.SshClient);
        ini.WriteBool("ssh", "savepasswords", FSettings.SavePasswords);
        ini.WriteString("sites", "dir", FSettings.SitesDir);
        if (FSite) {
            ini.WriteString("sites", "last", FSite->Id);
            if (FStack != nullptr) ini.WriteString("sites", "stack_" + FSite->Id, FStack->Id);
        }
        ini.WriteBool("options", "writemem", cbWriteMem->isChecked());
        ini.WriteString("options", "skin", SkinName(CurrentSkin()));
        QTableView* grids[2] = {Grid, VlanGrid};
        for (int g = 0; g < 2; ++g) {
            QTableView* grid = grids[g];
            if (grid == nullptr) continue;
            const std::string stem = GridStems[g];
            std::vector<std::string> hidden;
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                if (grid->isColumnHidden(c)) hidden.push_back(std::to_string(c));
            ini.WriteString("columns", stem + "_hidden", Join(hidden, ","));
            ini.WriteInteger("columns", stem + "_sort", FSortCol[g]);
            ini.WriteBool("columns", stem + "_sortdesc", FSortDesc[g]);
        }
        SyncKeychain(Retry);
        kept = WriteKeychainPending(ini);
    } catch (...) {
        update();
        throw;
    }
    update();
}

// ------------------------------------------------------------- keychain

void TFormMain::SyncKeychain(TKeychainRetry Retry) {
    if (!FSettings.SavePasswords) {
        // The settings promise that stored passwords are deleted when
        // saving them is off: all of them, also those of stacks whose
        // passwords this run never saw. The ones in memory stay there.
        ReportKeychain(FKeychain.DeleteAll(Retry), std::string(), true);
        return;
    }
    FKeychain.DropDeleteAll();
    std::vector<std::pair<std::string, std::string>> wanted; // account -> password in memory
    for (const auto& [stackId, password] : FPasswords)
        wanted.emplace_back("pw_" + stackId, password);
    for (const auto& [stackId, password] : FEnablePws)
        wanted.emplace_back("en_" + stackId, password);
    // A deletion settings.ini still lists would remove a password stored now
    // at the next start: the file drops it first. Where it cannot, the
    // password is held back, outstanding, and closing names its stack.
    std::set<std::string> revived;
    for (const auto& [account, password] : wanted)
        if (!password.empty() && DeletionKept(account)) revived.insert(account);
    const bool unkept = revived.empty() || UnkeepDeletions(revived);
    struct TWrite {
        std::string Account;
        std::string Password; // "" deletes
        TKeychainRetry Retry;
    };
    std::vector<TWrite> writes;
    std::set<std::string> inMemory;
    for (const auto& [account, password] : wanted) {
        inMemory.insert(account);
        if (!unkept && revived.count(account) != 0) {
            HoldForSettingsFile(account, password);
            continue;
        }
        // One that waited for the file goes out now, as a refused one would.
        const TKeychainRetry retry = FHeld.erase(account) != 0 ? TKeychainRetry::Refused : Retry;
        writes.push_back({account, password, retry});
    }
    // Deletions refused earlier that no password in memory stands for:
    // removed stacks, or those of an earlier run.
    for (const std::string& account : FKeychain.Undeleted())
        if (inMemory.count(account) == 0) writes.push_back({account, "", Retry});

    // While the takeover of the old passwords waits, an account this program
    // writes must never take an old password later, not even after a power
    // cut: settings.ini records the write before the keychain sees it. Where
    // the file cannot, a deletion takes the old item with it first, so that
    // nothing is left to come back.
    std::set<std::string> unrecorded;
    for (const TWrite& w : writes)
        if (TakeoverAccount(w.Account) && FKept.TakeoverWritten.count(w.Account) == 0 &&
            FKeychain.Asks(w.Account, w.Password, w.Retry))
            unrecorded.insert(w.Account);
    if (!unrecorded.empty() && !RecordTakeoverWrites(unrecorded))
        for (const TWrite& w : writes) {
            if (unrecorded.count(w.Account) == 0 || !w.Password.empty()) continue;
            const bool login = w.Account.rfind(TakeoverPrefixes[0], 0) == 0;
            const std::string old = TakeoverOldAccounts[login ? 0 : 1];
            ReportKeychain(FKeychain.Save(old, "", TKeychainRetry::Refused), old, true);
        }
    for (const TWrite& w : writes)
        ReportKeychain(FKeychain.Save(w.Account, w.Password, w.Retry), w.Account, w.Password.empty());
}

bool TFormMain::TakeoverAccount(const std::string& Account) const {
    if (FTakeoverStackId.empty()) return false;
    for (const char* prefix : TakeoverPrefixes)
        if (Account == prefix + FTakeoverStackId) return true;
    return false;
}

bool TFormMain::RecordTakeoverWrites(const std::set<std::string>& Accounts) {
    FTakeoverWritten.insert(Accounts.begin(), Accounts.end());
    try {
        TIniFile ini(GetSettingsPath());
        WriteTakeoverWritten(ini, FTakeoverWritten);
        ini.UpdateFile();
        FKept.TakeoverWritten = FTakeoverWritten;
        return true;
    } catch (const std::exception&) {
        // The save of the settings that follows reports the file's error.
        return false;
    }
}

void TFormMain::WriteTakeoverWritten(TIniFile& Ini, const std::set<std::string>& Accounts) const {
    for (const char* prefix : TakeoverPrefixes) {
        const std::string key = TakeoverWrittenKey(prefix);
        if (!FTakeoverStackId.empty() && Accounts.count(prefix + FTakeoverStackId) != 0)
            Ini.WriteBool("ssh", key, true);
        else if (Ini.ValueExists("ssh", key))
            Ini.DeleteKey("ssh", key);
    }
}

bool TFormMain::DeletionKept(const std::string& Account) const {
    return FKept.DeleteAll || FKept.Accounts.count(Account) != 0;
}

bool TFormMain::UnkeepDeletions(const std::set<std::string>& Accounts) {
    try {
        TIniFile ini(GetSettingsPath());
        TKeptDeletions kept = WriteKeychainPending(ini, Accounts);
        ini.UpdateFile();
        FKept = std::move(kept);
        return true;
    } catch (const std::exception&) {
        // The save of the settings that follows reports the file's error.
        return false;
    }
}

void TFormMain::HoldForSettingsFile(const std::string& Account, const std::string& Password) {
    FKeychain.Hold(Account, Password);
    if (FHeld.insert(Account).second)
        Log("Das " + KeychainAccountLabel(Account) +
            " ist nicht im Schlüsselbund gespeichert: settings.ini merkt noch seine frühere Löschung vor und kann "
            "nicht geschrieben werden. Neuer Versuch bei jedem Speichern der Einstellungen.");
}

void TFormMain::ReportKeychain(TKeychainOutcome Outcome, const std::string& Account, bool Deletion) {
    if (Outcome != TKeychainOutcome::FirstRefusal) return;
    const std::string cause = "Schlüsselbund gesperrt oder nicht erreichbar: ";
    if (Account.empty())
        Log(cause + "Die gespeicherten Passwörter sind nicht gelöscht. Neuer Versuch bei der nächsten "
                    "Switch-Aktion, beim Beenden und beim nächsten Start.");
    else if (Deletion)
        Log(cause + "Das gespeicherte " + KeychainAccountLabel(Account) +
            " ist nicht gelöscht. Neuer Versuch bei der nächsten Switch-Aktion, "
            "beim Beenden und beim nächsten Start.");
    else
        Log(cause + "Das " + KeychainAccountLabel(Account) +
            " ist nicht gespeichert. Neuer Versuch bei der nächsten Switch-Aktion und beim Beenden.");
}

std::string TFormMain::KeychainAccountLabel(const std::string& Account) const {
    if (const std::optional<TStackAccount> stack = StackAccountOf(Account))
        return std::string(stack->Login ? "Login" : "Enable") + "-Passwort von Stack \"" +
               StackLabel(stack->StackId) + "\"";
    return "Passwort \"" + Account + "\" der früheren Einstellungen";
}

std::string TFormMain::StackLabel(const std::string& StackId) const {
    if (FSite)
        if (const TSiteStack* stack = FSite->StackById(StackId)) return stack->DisplayName();
    auto it = FStackNames.find(StackId);
    return it != FStackNames.end() ? it->second : StackId;
}

TFormMain::TKeptDeletions TFormMain::WriteKeychainPending(TIniFile& Ini, const std::set<std::string>& Except) const {
    TKeptDeletions kept;
    int n = 1;
    for (const std::string& account : FKeychain.Undeleted()) {
        if (Except.count(account) != 0) continue;
        Ini.WriteString(KeychainSection, PendingKey(n++), EncodeAccount(account));
        kept.Accounts.insert(account);
    }
    for (; Ini.ValueExists(KeychainSection, PendingKey(n)); ++n)
        Ini.DeleteKey(KeychainSection, PendingKey(n));
    for (int m = 1; Ini.ValueExists(KeychainSection, RawPendingKey(m)); ++m)
        Ini.DeleteKey(KeychainSection, RawPendingKey(m));
    kept.DeleteAll = FKeychain.DeleteAllRefused();
    if (kept.DeleteAll)
        Ini.WriteBool(KeychainSection, DeleteAllKey, true);
    else if (Ini.ValueExists(KeychainSection, DeleteAllKey))
        Ini.DeleteKey(KeychainSection, DeleteAllKey);
    // The record stays in every later write of the file: a save that read
    // the file before RecordTakeoverWrites wrote it would drop it otherwise.
    if (!FTakeoverStackId.empty()) kept.TakeoverWritten = FTakeoverWritten;
    WriteTakeoverWritten(Ini, kept.TakeoverWritten);
    return kept;
}

void TFormMain::RetryKeychainDeletions() {
    const std::vector<std::string> before = FKeychain.Undeleted();
    const bool deleteAllBefore = FKeychain.DeleteAllRefused();
    if (before.empty() && !deleteAllBefore) return;
    // Before any stack is opened (no password is in memory yet): a password
    // the user removed must not come back from the keychain.
    SyncKeychain(TKeychainRetry::Refused);
    if (!FKeychain.Undeleted().empty() || FKeychain.DeleteAllRefused())
        Log("Schlüsselbund gesperrt oder nicht erreichbar: Gespeicherte Passwörter entfernter oder geleerter "
            "Einträge sind noch nicht gelöscht. Neuer Versuch bei der nächsten Switch-Aktion und beim "
            "Beenden.");
    if (FKeychain.Undeleted() == before && FKeychain.DeleteAllRefused() == deleteAllBefore) return;
    TIniFile ini(GetSettingsPath());
    TKeptDeletions kept = WriteKeychainPending(ini);
    ini.UpdateFile();
    FKept = std::move(kept);
}

std::string TFormMain::UnstoredPasswordsWarning() const {
    if (!FSettings.SavePasswords) return {};
    std::vector<std::string> refused, held;
    for (const std::string& account : FKeychain.Unstored())
        (FHeld.count(account) != 0 ? held : refused).push_back(account);
    std::vector<std::string> parts;
    if (const std::string names = QuotedStackNames(refused); !names.empty())
        parts.push_back("Die Passwörter dieser Stacks konnten nicht im Schlüsselbund gespeichert werden "
                        "(gesperrt oder nicht erreichbar): " +
                        names + ". Beim nächsten Start fehlen sie oder es gilt ein älteres Passwort; dann bitte "
                                "neu eingeben.");
    if (const std::string names = QuotedStackNames(held); !names.empty())
        parts.push_back("Die Passwörter dieser Stacks sind nicht im Schlüsselbund gespeichert, weil settings.ini "
                        "ihre frühere Löschung noch vormerkt und nicht geschrieben werden konnte: " +
                        names + ". Beim nächsten Start fehlen sie; dann bitte neu eingeben.");
    return Join(parts, "\n\n");
}

std::string TFormMain::UnkeptDeletionsWarning() const {
    // A deletion of all kept in the file covers every item.
    if (FKept.DeleteAll) return {};
    std::vector<std::string> parts;
    std::vector<std::string> unkept;
    for (const std::string& account : FKeychain.Undeleted())
        if (FKept.Accounts.count(account) == 0) unkept.push_back(account);
    if (const std::string names = QuotedStackNames(unkept); !names.empty())
        parts.push_back("Die gespeicherten Passwörter dieser Stacks konnten weder im Schlüsselbund gelöscht noch "
                        "in settings.ini zum Löschen vorgemerkt werden: " +
                        names + ". Sie bleiben im Schlüsselbund und gelten beim nächsten Start wieder.");
    if (FKeychain.DeleteAllRefused())
        parts.push_back("Die gespeicherten Passwörter konnten weder im Schlüsselbund gelöscht noch in settings.ini "
                        "zum Löschen vorgemerkt werden; sie bleiben im Schlüsselbund.");
    return Join(parts, "\n\n");
}

std::string TFormMain::QuotedStackNames(const std::vector<std::string>& Accounts) const {
    std::vector<std::string> names;
    for (const std::string& account : Accounts) {
        const std::optional<TStackAccount> stack = StackAccountOf(account);
        const std::string name = stack ? "\"" + StackLabel(stack->StackId) + "\""
                                       : "\"" + account + "\" (frühere Einstellungen)";
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return Join(names, ", ");
}

TSettingsEnv TFormMain::SettingsDialogEnv() {
    TSettingsEnv env;
    env.DefaultSshPath = DefaultSshPath();
    env.KeychainDescription = KeychainDescription();
    std::shared_ptr<TDialogService> dialogs = FServices.Dialogs;
    env.ChooseFile = [dialogs](QWidget* parent, const std::string& initialDir) {
        return dialogs->OpenFile(parent, std::string(), initialDir);
    };
    env.ChooseFolder = [dialogs](QWidget* parent, const std::string& caption, const std::string& startDir) {
        return dialogs->ChooseFolder(parent, caption, startDir);
    };
    return env;
}

void TFormMain::ShowSettings() {
    CheckNotBusy();
    TAppSettings work = FSettings;
    work.Skin = CurrentSkin();
    const bool ok = FSettingsDialog ? FSettingsDialog(this, work, GetSettingsPath(), spConnection)
                                    : ExecuteSettingsForm(this, work, GetSettingsPath(), spConnection,
                                                          SettingsDialogEnv());
    if (!ok) return;
    // Refused before anything changes, whatever dialog gave the record.
    if (const std::string refusal = SettingsRefusal(work); !refusal.empty()) throw EConfigError(refusal);
    // Compared exactly: on this system two names that differ in letter case
    // are two folders.
    const bool folderChanged =
        WithoutTrailingSeparator(work.SitesDir) != WithoutTrailingSeparator(FSettings.SitesDir);
    if (folderChanged) {
        SaveSite();
        FSite.reset();
        FStack = nullptr;
    }
    FSettings = work;
    SetSkin(work.Skin);
    if (folderChanged) {
        OpenStartSite();
        Log("Standort-Ordner: " + FSettings.SitesDir);
    }
}

} // namespace sylvenet
