// Program entry: the application object with German button texts for the
// toolkit's own dialogs, the main window, the event loop.
#include "app/FormMain.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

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

    sylvenet::TFormMain form(sylvenet::TServices{}, args);
    form.show();
    return QApplication::exec();
}
