// The window of the copy that runs one: made, wired to take the files of
// later starts, and shown. Apart from main, so that the tests start the
// window as the program starts it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sylvenet {

class TFormMain;
class TSingleInstance;
struct TServices;

// The shown main window with the command line's arguments, taking from now on
// the files that later starts hand to instance (app/WindowReceiver.h), until
// its closing begins. instance must outlive the window's event loop.
std::unique_ptr<TFormMain> OpenMainWindow(const TServices& services, TSingleInstance& instance,
                                          std::vector<std::string> args);

} // namespace sylvenet
