/*
 * Support code for the window tests. It points HOME at a temporary folder for the length of a
 * test, presses buttons and top-level menu items by caption, reads and writes files, and writes
 * site files and a settings.ini that names a start site. WaitFor pumps the Qt event loop until a
 * condition holds. main creates the QApplication before Google Test runs, so every test can build
 * widgets.
 */
#include "AppTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sylvenet {

TTempHome::TTempHome() {
    const char* old = std::getenv("HOME");
    FHadHome = old != nullptr;
    if (old != nullptr) FOldHome = old;
    std::string tmpl = (std::filesystem::temp_directory_path() / "sylvenet-app-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside tmpl's own buffer, which is why data() is
    // passed. On failure it throws before HOME is changed, so nothing needs restoring.
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = made;
    ::setenv("HOME", FPath.c_str(), 1);
}

// Restores HOME to what the constructor found, or removes it again when it was unset before.
TTempHome::~TTempHome() {
    if (FHadHome)
        ::setenv("HOME", FOldHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    // The error_code overloads keep this destructor from throwing; cleanup failures are ignored.
    std::error_code ec;
    // A test may leave a folder without permissions behind.
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(FPath, ec);
}

// Matches the first button in FButtons order. ADD_FAILURE marks the test failed but lets it
// continue.
void TFormMainProbe::Click(const char* caption) const {
    for (QPushButton* b : F.FButtons)
        if (b->text() == QString::fromUtf8(caption)) {
            b->click();
            return;
        }
    ADD_FAILURE() << "no button " << caption;
}

std::string TFormMainProbe::PortsTabCaption() const {
    return F.Tabs->tabText(F.Tabs->indexOf(F.TabPorts)).toStdString();
}

std::vector<std::string> LogLines(QPlainTextEdit* memo) {
    std::vector<std::string> lines;
    const QString text = memo->toPlainText();
    // Splitting an empty text would give one empty line, so an empty memo yields no lines; "a\nb"
    // yields {"a", "b"}.
    if (text.isEmpty() && memo->document()->blockCount() <= 1) return lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
    return lines;
}

// Searches only the direct items of each menu-bar menu; items in deeper submenus are not found.
void TriggerMenuItem(TFormMain& form, const char* caption) {
    for (QAction* top : form.menuBar()->actions())
        if (top->menu() != nullptr)
            for (QAction* a : top->menu()->actions())
                if (a->text() == QString::fromUtf8(caption)) {
                    a->trigger();
                    return;
                }
    ADD_FAILURE() << "no menu item " << caption;
}

void SwitchSavingPasswords(TFormMain& form, bool save) {
    // Replaces the settings dialog with one that sets SavePasswords and returns true, as if OK
    // were pressed; the menu item then opens it.
    form.SetSettingsDialog([save](QWidget*, TAppSettings& s, const std::string&, TSettingsPage) {
        s.SavePasswords = save;
        return true;
    });
    TriggerMenuItem(form, "Einstellungen ...");
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void MakeStartSite(const TTempHome& home, TSite& site, const std::string& moreSettings) {
    std::filesystem::create_directories(home.ConfigDir() + "/Standorte");
    site.SaveToFile(home.ConfigDir() + "/Standorte/" + site.Name + ".snsite");
    // Overwrites settings.ini. moreSettings follows the last= line directly, so its first lines
    // fall under [sites].
    WriteFile(home.SettingsFile(), "[sites]\nlast=" + site.Id + "\n" + moreSettings);
}

std::string WriteOneStackSite(const std::string& path, const std::string& name) {
    TSite site;
    site.Id = NewId();
    site.Name = name;
    site.AddStack("Keller");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    site.SaveToFile(path);
    return site.Id;
}

bool InPrivateKeyring() {
    const char* v = std::getenv("SYLVENET_TEST_KEYRING");
    return v != nullptr && std::string(v) == "1";
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // One last check after the timeout, so a condition that turns true at the very end still
        // counts.
        if (timer.elapsed() > timeoutMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace sylvenet

int main(int argc, char** argv) {
    // Offscreen unless the test run names a platform (the screenshot runs on
    // an X server).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
