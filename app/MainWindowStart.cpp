#include "app/MainWindowStart.h"

#include "app/FormMain.h"
#include "app/Services.h"
#include "app/WindowReceiver.h"

namespace sylvenet {

std::unique_ptr<TFormMain> OpenMainWindow(const TServices& services, TSingleInstance& instance,
                                          std::vector<std::string> args) {
    auto form = std::make_unique<TFormMain>(services, std::move(args));
    // No file is taken once the window's closing has begun; a second start
    // meanwhile waits for the lock.
    HandFilesToWindow(instance, *form);
    form->show();
    return form;
}

} // namespace sylvenet
