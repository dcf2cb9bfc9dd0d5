// Port status from "show interfaces brief".
#include "engine/Core.h"
#include "engine/Regex.h"
#include "engine/Text.h"

namespace sylvenet {

bool TPortStatus::IsUp() const { return SameText(Link, "Up"); }
bool TPortStatus::IsDisabled() const { return SameText(Link, "Disable") || SameText(Link, "Disabled"); }
// Any link state beginning with "err" counts as an error.
bool TPortStatus::IsError() const { return StartsWithText(Link, "err"); }

std::string TPortStatus::SpeedText() const {
    // The speed is only shown for a port whose link is up and whose speed is known.
    if (!IsUp() || SameText(Speed, "None")) return {};
    std::string s = Speed;
    // Full duplex is left unsaid, so only other modes appear, as in "100M Half".
    if (!Duplex.empty() && !SameText(Duplex, "Full") && !SameText(Duplex, "None")) s += " " + Duplex;
    return s;
}

std::string FieldOrEmpty(const TStringList& fields, size_t index) {
    // Short rows give empty strings instead of reading past the end.
    return index < fields.size() ? fields[index] : std::string();
}

TPortStatusMap ParsePortStatus(std::string_view text) {
    static const TRegex rePortRow("^\\s*\\d+/\\d+/\\d+\\s");
    TPortStatusMap result;
    for (const std::string& line : SplitLines(text)) {
        // Only rows that start with a unit/slot/port triple are read; headers and other lines are
        // passed over.
        if (!rePortRow.Match(line)) continue;
        TStringList pieces = SplitAny(Trim(line), " \t");
        TPortKey key;
        try {
            key = ParsePort(pieces[0]);
        } catch (const EConfigError&) {
            // A triple that ParsePort refuses, such as one with a zero part, skips just that row.
            continue;
        }
        // Columns 1 to 5 fill the status in order; a later row for the same port replaces an
        // earlier one.
        result[key] = TPortStatus{FieldOrEmpty(pieces, 1), FieldOrEmpty(pieces, 2), FieldOrEmpty(pieces, 3),
                                  FieldOrEmpty(pieces, 4), FieldOrEmpty(pieces, 5)};
    }
    return result;
}

// Ports missing from the text keep the status they already had.
void ApplyPortStatus(TSwitchState& state, std::string_view text) {
    for (auto& [key, row] : ParsePortStatus(text)) {
        state.KnownPorts.Include(key);
        state.PortStatus[key] = std::move(row);
    }
}

} // namespace sylvenet
