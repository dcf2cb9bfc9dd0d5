// Preview and apply for all stacks of the open site.
#include "app/FormMain.h"

#include "engine/Text.h"

namespace sylvenet {

void TFormMain::PreviewAllStacks() {
    CheckNotBusy();
    NotAvailable("Vorschau – alle Stacks");
}

void TFormMain::DoApplyAll() {
    CheckNotBusy();
    NotAvailable("Anwenden – alle Stacks");
}

} // namespace sylvenet
