#include "app/WindowReceiver.h"

#include "app/FormMain.h"
#include "app/SingleInstance.h"

#include <QGuiApplication>

namespace sylvenet {

void HandFilesToWindow(TSingleInstance& instance, TFormMain& form) {
    instance.SetReceiver([&form](const std::string& path) { form.TakeHandedFile(path); });
    QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, &form,
                     [&instance] { instance.StopListening(); });
    // An end that closes no window (a signal, a quit from the code) as well.
    QObject::connect(qGuiApp, &QCoreApplication::aboutToQuit, &form,
                     [&instance] { instance.StopListening(); });
}

} // namespace sylvenet
