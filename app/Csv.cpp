#include "app/Csv.h"

namespace sylvenet {

std::string CsvSafeText(const std::string& Text) {
    std::string result = Text;
    for (char& c : result) {
        if (c == ';')
            c = ',';
        else if (c == '\r' || c == '\n')
            c = ' ';
    }
    return result;
}

} // namespace sylvenet
