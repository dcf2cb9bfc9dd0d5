// The order of the port grid: the link and speed of a port as sortable
// values, and the comparer of two rows for one sort column. No toolkit here,
// so the window and the front view share it.
#pragma once

#include "app/WantedState.h"
#include "engine/Core.h"
#include "engine/Devices.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sylvenet {

// 0 up, 1 err-disabled, 2 down, 3 disabled, 4 without status: the ascending
// order of the "Link" column.
int32_t PortStatusKind(bool HasStatus, const TPortStatus& Status);

// The speed of a port that is up, in Mbit/s ("1G" 1000, "2.5G" 2500, "100M"
// 100); 0 for a port that is not up or a speed text of another form.
double ParseSpeedMbit(const TPortStatus& Status);

// What one refill of the port grid sorts by. Rows, State and Devs are
// borrowed for the sort only; State and Devs may be null.
struct TPortSortState {
    int32_t Col = 0; // the grid column sorted by; 0 and unknown columns: port order
    bool Desc = false;
    const std::vector<TPortRow>* Rows = nullptr;
    const TSwitchState* State = nullptr;
    const TDeviceMap* Devs = nullptr;
    // Per FRows index, the name of the port's group; filled only for column 13.
    std::vector<std::string> GNames;
};

// -1, 0 or 1 for the rows of the FRows indexes A and B. A total order: equal
// values fall back to the port keys, and Desc reverses the whole result.
int ComparePortRows(const TPortSortState& S, int32_t A, int32_t B);

} // namespace sylvenet
