// CSV files of ports, VLANs and devices: plain functions, no window.
#pragma once

#include <string>

namespace sylvenet {

// A free text made fit for one cell of a ";"-separated line: ";" becomes ","
// and line breaks become blanks, so the line keeps its field count.
std::string CsvSafeText(const std::string& Text);

} // namespace sylvenet
