#include "app/FileNames.h"

#include <cstring>

namespace sylvenet {

std::string SafeFileName(const std::string& Text) {
    std::string result = Text;
    // Bytes of a multi-byte UTF-8 character are all 128 or above, so a
    // byte-wise pass never touches them.
    for (char& c : result) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || (u < 128 && std::strchr("\"*/:<>?\\|", c) != nullptr)) c = '_';
    }
    return result.empty() ? "Stack" : result;
}

} // namespace sylvenet
