// The running window as the receiver of the files that later starts hand
// over (app/SingleInstance.h). Apart from main, so that the tests close a
// window wired as the program wires it.
#pragma once

namespace sylvenet {

class TFormMain;
class TSingleInstance;

// Hands every request to form, until the window's closing begins: it saves
// on its way out, and a file handed over then would be lost with it (or,
// shown to the window, would bring it back and undo the quit). From the last
// window closed on, a second start waits for the lock and opens its file
// itself. The wiring goes with form; instance must outlive form's event loop.
void HandFilesToWindow(TSingleInstance& instance, TFormMain& form);

} // namespace sylvenet
