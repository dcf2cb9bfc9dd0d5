// Site and stack commands: new, edit and delete sites and stacks, backups as
// files, export and import of site files, the sites folder.
//
// No site file is lost by them: a file that is replaced or deleted is first
// put into the folder "Gelöscht" of the sites folder, and nothing goes on
// from a save, a move or a copy that failed.
#include "app/FormMain.h"

#include "app/FileNames.h"
#include "app/Platform.h"
#include "engine/Text.h"
#include "ui/Dialogs.h"

#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace sylvenet {

namespace {

constexpr const char* SiteFilter = "Standort (*.snsite)|*.snsite|Alle Dateien|*.*";
constexpr const char* DeletedFolderName = "Gelöscht";

// Sets a flag for the life of the object, also when an exception leaves.
class TFlagSet {
  public:
    explicit TFlagSet(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
    ~TFlagSet() { FFlag = FOld; }
    TFlagSet(const TFlagSet&) = delete;
    TFlagSet& operator=(const TFlagSet&) = delete;

  private:
    bool& FFlag;
    bool FOld;
};

std::string FolderOfPath(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// Gives a stack a fresh id; the site's group members follow it.
void RenewStackId(TSite& site, TSiteStack& stack) {
    const std::string old = stack.Id;
    stack.Id = NewId();
    for (const auto& g : site.Groups)
        for (TGroupMember& m : g->Members)
            if (m.StackId == old) m.StackId = stack.Id;
}

} // namespace

// -------------------------------------------------------------------- sites

void TFormMain::NewSite() {
    CheckNotBusy();
    std::string name, notes;
    if (!ExecuteNameDialog(this, "Neuer Standort", name, notes)) return;

    std::string fileName;
    FlushSiteWrites();
    {
        TSite site;
        site.Name = name;
        site.Notes = notes;
        site.AddStack("Stack 1");
        site.SaveToFile(UniqueSiteFileName(GetSitesDir(), name, ""));
        fileName = site.FileName;
    }
    RefreshSiteEntries();
    OpenSite(fileName);
    SaveSettings();
    Log("Standort \"" + name + "\" angelegt. Jetzt die Verbindungsdaten des Stacks eintragen.");
    EditStack();
}

void TFormMain::EditSite() {
    CheckNotBusy();
    RequireSiteStack();
    std::string name = FSite->Name, notes = FSite->Notes;
    if (!ExecuteNameDialog(this, "Standort bearbeiten", name, notes)) return;

    FSite->Name = name;
    FSite->Notes = notes;
    const std::string oldFile = FSite->FileName;
    const std::string newFile = UniqueSiteFileName(GetSitesDir(), name, oldFile);
    if (SameFile(newFile, oldFile)) {
        SaveSite();
    } else {
        FSite->FileName = newFile;
        if (SaveSite()) {
            // The old file goes only once the new one holds the site.
            if (::unlink(oldFile.c_str()) != 0 && errno != ENOENT)
                Log(Format("Die alte Datei \"%s\" kann nicht gelöscht werden: %s", oldFile.c_str(),
                           std::strerror(errno)));
        } else {
            // The failure is in the log; the site stays in its old file.
            FSite->FileName = oldFile;
        }
    }
    RefreshSiteEntries();
}

void TFormMain::DeleteSite() {
    CheckNotBusy();
    RequireSiteStack();
    if (!FServices.Dialogs->Confirm(
            this, Format("Standort \"%s\" löschen?%sDie Datei wird in den Unterordner \"Gelöscht\" des "
                         "Standort-Ordners verschoben und kann von dort wieder importiert werden.",
                         FSite->Name.c_str(), "\n\n")))
        return;

    // What goes to "Gelöscht" must be the site as it stands now.
    std::string error;
    if (!SaveSite(&error))
        throw EConfigError("Der Standort wird nicht gelöscht, weil er nicht gespeichert werden kann: " + error);
    const std::string folder = PathInFolder(GetSitesDir(), DeletedFolderName);
    CreateFolders(folder);
    const std::string moved = MoveIntoFolder(FSite->FileName, folder,
                                             FileTimeStamp(NowTime()) + "_" + PathFileName(FSite->FileName));

    const std::string name = FSite->Name;
    FStack = nullptr;
    FSite.reset();
    FStackStates.clear();
    FStackStateTimes.clear();
    Log(Format("Standort \"%s\" gelöscht (verschoben nach %s).", name.c_str(), moved.c_str()));
    OpenStartSite();
}

// ------------------------------------------------------------------- stacks

void TFormMain::NewStack() {
    CheckNotBusy();
    RequireSiteStack();
    TStackEdit edit;
    edit.Name = Format("Stack %d", static_cast<int>(FSite->Stacks.size()) + 1);
    edit.User = "super";
    edit.SshPort = 22;
    if (!ExecuteStackDialog(this, "Neuer Stack", edit)) return;

    SaveSite();
    TSiteStack* stack = FSite->AddStack(edit.Name);
    stack->Host = edit.Host;
    stack->SshPort = edit.SshPort;
    stack->User = edit.User;
    stack->HostKey = edit.HostKey;
    stack->Notes = edit.Notes;
    FEnablePws[stack->Id] = edit.EnablePassword;

    LoadStack(stack);
    SaveSite();
    SaveSettings();
    Log("Stack \"" + stack->DisplayName() + "\" angelegt.");
}

void TFormMain::EditStack() {
    CheckNotBusy();
    RequireSiteStack();
    TSiteStack* stack = FStack;
    TStackEdit edit;
    edit.Name = stack->Name;
    edit.Host = Trim(edHost->text().toStdString());
    edit.SshPort = stack->SshPort;
    edit.User = Trim(edUser->text().toStdString());
    edit.HostKey = stack->HostKey;
    edit.Notes = stack->Notes;
    edit.EnablePassword = StackEnablePassword(*stack);
    // Only a read the keychain answered is held in memory. The empty field a
    // locked keychain leaves is no wish to delete the stored password: it
    // counts only once the user types into it.
    const bool enableKnown = FEnablePws.count(stack->Id) > 0;
    if (!ExecuteStackDialog(this, "Stack bearbeiten", edit)) return;

    stack->Name = edit.Name;
    stack->Host = edit.Host;
    stack->SshPort = edit.SshPort;
    stack->User = edit.User;
    // A fingerprint typed or changed here counts as confirmed for the host
    // typed with it.
    if (edit.HostKey != stack->HostKey) stack->HostKeyHost = edit.Host;
    stack->HostKey = edit.HostKey;
    stack->Notes = edit.Notes;
    if (enableKnown || !edit.EnablePassword.empty()) FEnablePws[stack->Id] = edit.EnablePassword;
    {
        TFlagSet loading(FLoadingStack);
        edHost->setText(QString::fromStdString(edit.Host));
        edUser->setText(QString::fromStdString(edit.User));
    }
    FillStackCombo();
    UpdateStatusLine();
    // The groups grid names the stacks by their display names.
    RefreshGroupGrid();
    SaveSite();
    SaveSettings();
}

void TFormMain::RemoveStack() {
    CheckNotBusy();
    RequireSiteStack();
    if (FSite->Stacks.size() <= 1) throw EConfigError("Der letzte Stack eines Standorts kann nicht entfernt werden.");
    if (!FServices.Dialogs->Confirm(
            this, Format("Stack \"%s\" aus dem Standort entfernen?%sGespeicherte Konfiguration, vorgemerkte "
                         "Änderungen und Backups des Stacks gehen verloren, seine Ports werden aus den Gruppen "
                         "genommen.",
                         FStack->DisplayName().c_str(), "\n\n")))
        return;

    const std::string id = FStack->Id;
    // Empty passwords make the next settings save delete the keychain items.
    FPasswords[id] = "";
    FEnablePws[id] = "";
    FStack = nullptr;
    FSite->RemoveStackMembers(id);
    FStackStates.erase(id);
    FStackStateTimes.erase(id);
    auto& stacks = FSite->Stacks;
    stacks.erase(std::remove_if(stacks.begin(), stacks.end(), [&](const auto& s) { return s->Id == id; }),
                 stacks.end());

    LoadStack(FSite->Stacks.front().get());
    SaveSite();
    SaveSettings();
    Log("Stack entfernt.");
}

void TFormMain::SaveStackBackups() {
    RequireSiteStack();
    if (FStack->Backups.empty() && FStack->ConfigText.empty())
        throw EConfigError(
            "Für diesen Stack sind keine Konfigurationen gespeichert (Backups entstehen bei \"Anwenden\").");
    const std::optional<std::string> folder = FServices.Dialogs->ChooseFolder(this, "Ordner für die Backups", "");
    if (!folder) return;
    RequireSiteStack();

    // Copies: a job may store a new configuration while the files are written.
    const std::string base = SafeFileName(FStack->DisplayName());
    const std::vector<TConfigBackup> backups = FStack->Backups;
    const std::string configText = FStack->ConfigText;
    const TDateTime configTime = FStack->ConfigTime;
    int count = 0;
    // Newest first: of two backups within one second the older one's text
    // is what stays under their common name.
    for (const TConfigBackup& b : backups) {
        const std::string name =
            Format("%s_vor-Anwenden_%s.cfg", base.c_str(), FileTimeStamp(b.Time).c_str());
        WriteFileReplacing(PathInFolder(*folder, name), Utf8Bom + b.Text.Str());
        ++count;
    }
    if (!configText.empty()) {
        const std::string name =
            Format("%s_zuletzt-gelesen_%s.cfg", base.c_str(), FileTimeStamp(configTime).c_str());
        WriteFileReplacing(PathInFolder(*folder, name), Utf8Bom + configText);
        ++count;
    }
    Log(Format("%d Konfiguration(en) gespeichert in %s", count, folder->c_str()));
}

// ------------------------------------------------------ export and import

void TFormMain::ExportSite() {
    CheckNotBusy();
    RequireSiteStack();
    // The copy must be the site as it stands, not an older file.
    std::string error;
    if (!SaveSite(&error))
        throw EConfigError("Der Standort wird nicht exportiert, weil er nicht gespeichert werden kann: " + error);
    const std::optional<std::string> target =
        FServices.Dialogs->SaveFile(this, SiteFilter, "snsite", PathFileName(FSite->FileName));
    if (!target) return;
    // The site file itself (also through a link): nothing to copy.
    if (SameFile(*target, FSite->FileName)) return;
    // A copy there would be listed as a second site with the same site and
    // stack ids: the two would share stored passwords, and the import's
    // guard against taken ids never sees it.
    if (SameFile(FolderOfPath(*target), GetSitesDir()))
        throw EConfigError("In den Standort-Ordner wird nicht exportiert: Die Kopie wäre dort ein zweiter Standort "
                           "mit denselben Kennungen und denselben gespeicherten Passwörtern. Bitte einen anderen "
                           "Ordner wählen.");

    CopyFileReplacing(FSite->FileName, *target);
    Log("Standort exportiert: " + *target);
    FServices.Dialogs->Information(
        this, Format("Standort \"%s\" gespeichert:%s%s%s%sEnthalten: %d Stack(s) mit Verbindungsdaten, letzter "
                     "Konfiguration, Port-Status, vorgemerkten Änderungen und Backups.%s%sPasswörter sind NICHT "
                     "enthalten. Der Empfänger öffnet die Datei mit \"Standort → Standort importieren ...\".",
                     FSite->Name.c_str(), "\n", target->c_str(), "\n", "\n",
                     static_cast<int>(FSite->Stacks.size()), "\n", "\n"));
}

void TFormMain::ImportSite() {
    CheckNotBusy();
    const std::optional<std::string> file = FServices.Dialogs->OpenFile(this, SiteFilter, "");
    if (file) ImportSiteFile(*file);
}

void TFormMain::ImportSiteFile(const std::string& path) {
    // The files of the sites folder are read, copied and replaced below.
    FlushSiteWrites();
    const std::string sitesDir = GetSitesDir();
    // A file of the sites folder itself is only opened, under the name the
    // site list gives it.
    if (SameFile(FolderOfPath(path), sitesDir)) {
        RefreshSiteEntries();
        OpenSite(PathInFolder(sitesDir, PathFileName(path)));
        return;
    }

    std::unique_ptr<TSite> site = TSite::LoadFromFile(path);
    // The folder may have changed since it was listed (a shared drive).
    RefreshSiteEntries();

    std::string target;
    bool replacing = false;
    const TSiteEntry* found = nullptr;
    // An empty id names no site: it would match every file without one.
    if (!site->Id.empty())
        for (const TSiteEntry& e : FSiteEntries)
            if (e.Id == site->Id) {
                found = &e;
                break;
            }
    if (found != nullptr) {
        const TAnswer answer = FServices.Dialogs->ConfirmYesNoCancel(
            this, Format("Der Standort \"%s\" ist bereits vorhanden (als \"%s\").%sJa = vorhandenen Standort "
                         "durch die importierte Datei ersetzen%sNein = als Kopie importieren",
                         site->Name.c_str(), found->Name.c_str(), "\n\n", "\n"));
        if (answer == TAnswer::Cancel) return;
        if (answer == TAnswer::Yes) {
            target = found->FileName;
            replacing = true;
        } else {
            site->RenewIds();
            site->Name += " (Kopie)";
        }
    }
    if (site->Id.empty()) site->Id = NewId();
    if (!replacing) target = UniqueSiteFileName(sitesDir, site->Name, "");

    // Stored passwords are keyed by stack id: a stack that shares its id with
    // a stack of another local site would log in with that one's password.
    std::set<std::string> usedIds;
    const bool openIsTarget = FSite && replacing && SameFile(FSite->FileName, target);
    if (FSite && !openIsTarget)
        for (const auto& s : FSite->Stacks)
            usedIds.insert(s->Id);
    for (const TSiteEntry& e : FSiteEntries) {
        if ((replacing && SameFile(e.FileName, target)) || (FSite && SameFile(e.FileName, FSite->FileName)))
            continue;
        try {
            const std::unique_ptr<TSite> other = TSite::LoadFromFile(e.FileName);
            for (const auto& s : other->Stacks)
                usedIds.insert(s->Id);
        } catch (const std::exception&) {
            // a file that cannot be read cannot lend its ids either
        }
    }
    for (const auto& s : site->Stacks)
        if (usedIds.count(s->Id) != 0) RenewStackId(*site, *s);

    if (replacing) {
        // The open site is written first, so that the copy kept in
        // "Gelöscht" holds its last state; the import then replaces it.
        if (openIsTarget) SaveSite();
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) {
            const std::string folder = PathInFolder(sitesDir, DeletedFolderName);
            CreateFolders(folder);
            CopyIntoFolder(target, folder, FileTimeStamp(NowTime()) + "_" + PathFileName(target));
        }
    }
    // A failure here leaves the open site and the site list as they were.
    site->SaveToFile(target);
    site.reset();

    if (openIsTarget) {
        // The old state of the replaced site must not be saved over the
        // import.
        FSaveTimer->stop();
        FStack = nullptr;
        FSite.reset();
        FStackStates.clear();
        FStackStateTimes.clear();
    }
    RefreshSiteEntries();
    OpenSite(target);
    SaveSettings();
    Log("Standort importiert: " + path);
}

// ------------------------------------------------------------ sites folder

void TFormMain::OpenSiteFolder() {
    CreateFolders(GetSitesDir());
    OpenPath(GetSitesDir());
}

void TFormMain::ReloadSites() {
    CheckNotBusy();
    SaveSite();
    RefreshSiteEntries();
    Log(Format("%d Standort(e) in %s", static_cast<int>(FSiteEntries.size()), GetSitesDir().c_str()));
}

} // namespace sylvenet
