// The front view and the unit list.
#include "app/FormMain.h"

#include "engine/Text.h"

namespace sylvenet {

void TFormMain::RefreshUnitList() {}

void TFormMain::RefreshSwitchFace() {}

// The unit list and the group grid stay empty until their workflows come,
// so their events have nothing to act on.
void TFormMain::UnitListChange() {}

} // namespace sylvenet
