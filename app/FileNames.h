// File names made from the names users give sites and stacks.
#pragma once

#include <string>

namespace sylvenet {

// Every character that a file system or a shell treats specially (the double
// quote, * / : < > ? \ |) and every control character becomes "_"; nothing is
// trimmed; an empty result becomes "Stack".
std::string SafeFileName(const std::string& Text);

} // namespace sylvenet
