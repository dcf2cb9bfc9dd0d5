// The commands whose workflows join the window later say so in the log.
#include "app/FormMain.h"

#include "engine/Text.h"

namespace sylvenet {

void TFormMain::NotAvailable(const char* command) {
    Log(Format("„%s“ ist in dieser Version noch nicht verfügbar.", ReplaceAll(command, "&", "").c_str()));
}

} // namespace sylvenet
