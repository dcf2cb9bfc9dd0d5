// Program entry: the application object with German button texts for the
// toolkit's own dialogs, one running program per settings folder, the main
// window, the event loop.
#include "app/FormMain.h"
#include "app/MainWindowStart.h"
#include "app/SignalEnd.h"
#include "app/SingleInstance.h"
#include "app/StartDecision.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <optional>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sylvenet"));
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // The toolkit has taken its own options out of argv; the first argument
    // left, as the bytes it was given, may name a file to open.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);

    // SIGTERM, SIGHUP and SIGINT end the program as closing its window does.
    // Declared before the lock's object, so that they outlive it: the process
    // ends by its signal only once the window has saved and the lock is free.
    std::optional<sylvenet::TSignalEnd> signalEnd;
    struct TEndBySignal {
        std::optional<sylvenet::TSignalEnd>& End;
        ~TEndBySignal() {
            if (End) End->EndAsSignalled();
        }
    } endBySignal{signalEnd};

    // A second copy would write settings.ini and the sites from its own
    // memory: a second start hands its file to the running window and ends.
    // The object lives past the window, so that the lock is freed only once
    // the window has written the settings.
    sylvenet::TServices services;
    sylvenet::TSingleInstance instance(sylvenet::SettingsFolder());
    const sylvenet::TStartDecision start =
        sylvenet::DecideStart(instance, args.empty() ? std::string() : args.front(), *services.Dialogs);
    if (!start.OpenWindow) return start.ExitCode;

    // Only the copy that runs a window: a second start that waits for its
    // answer still ends on the signal at once.
    try {
        signalEnd.emplace();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Sylvenet: %s; SIGTERM, SIGHUP und SIGINT beenden ohne Speichern.\n", e.what());
    }

    const std::unique_ptr<sylvenet::TFormMain> form = sylvenet::OpenMainWindow(services, instance, args);
    // A signal during the window's creation (a question at start-up) has
    // already ended the event loops.
    if (signalEnd && signalEnd->Signal() != 0) return 0;
    return QApplication::exec();
}
