/*
 * Pure functions on the records and VLAN id lists of app/WantedState.h; nothing here keeps state.
 */
#include "app/WantedState.h"

#include <algorithm>

namespace sylvenet {

bool TPortRow::Changed() const {
    return SollU != IstU || !IntArraysEqual(SollT, IstT) || SollName != IstName;
}

std::string TVlanPlan::Status() const {
    // Delete is checked first, so a VLAN marked for deletion shows "wird gelöscht" even when it is
    // missing on the switch or has a changed name.
    if (Delete) return "wird gelöscht";
    if (!Exists) return "neu";
    if (Name != IstName) return "umbenennen";
    return {};
}

int CompareIntArrays(const TVlanIds& A, const TVlanIds& B) {
    const size_t n = std::min(A.size(), B.size());
    for (size_t i = 0; i < n; ++i)
        if (A[i] != B[i]) return A[i] < B[i] ? -1 : 1;
    if (A.size() == B.size()) return 0;
    return A.size() < B.size() ? -1 : 1;
}

bool IntArraysEqual(const TVlanIds& A, const TVlanIds& B) {
    return A == B;
}

bool IntArrayContains(const TVlanIds& A, int32_t Value) {
    return std::find(A.begin(), A.end(), Value) != A.end();
}

// Each element of A is searched linearly in B; for example A {10, 20, 10} and B {20} give {10,
// 10}.
TVlanIds IntArrayMinus(const TVlanIds& A, const TVlanIds& B) {
    TVlanIds out;
    for (int32_t v : A)
        if (!IntArrayContains(B, v)) out.push_back(v);
    return out;
}

} // namespace sylvenet
