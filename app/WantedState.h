// The records of the main window's wanted-state model: one row per port and
// one plan per VLAN of the open stack, each holding what the switch has (Ist)
// beside what the user wants (Soll); and the small functions on VLAN id
// arrays that the grids, the unit list and the model share.
#pragma once

#include "engine/Core.h"

#include <cstdint>
#include <map>
#include <string>

namespace sylvenet {

// One port of the open stack. SollT never holds SollU, and every writer
// delivers it ascending, since Changed compares the lists position by
// position.
struct TPortRow {
    TPortKey Port = 0;
    int32_t IstU = 0; // the switch's untagged VLAN (the default VLAN when it names none)
    TVlanIds IstT;    // ascending
    std::string IstName;
    int32_t SollU = 0; // only ever set to a VLAN id > 0
    TVlanIds SollT;
    std::string SollName;

    bool Changed() const;
};

// One VLAN known to the model. Only plans that exist on the switch can be
// marked Delete; ForGroup plans belong to the group overrides, which drop and
// rebuild them at every model change, and are never stored as pending.
struct TVlanPlan {
    int32_t Vid = 0;
    std::string IstName; // empty for a VLAN the switch does not have
    std::string Name;    // the wanted name
    bool Exists = false;
    bool Delete = false;
    bool ForGroup = false;

    // "wird gelöscht", "neu", "umbenennen" or empty; not empty means the
    // plan is a pending VLAN change.
    std::string Status() const;
};

// The counts of one entry of the unit list.
struct TUnitCounts {
    int32_t Ports = 0;
    int32_t Up = 0;
    int32_t Chg = 0;
};
using TUnitCountMap = std::map<int32_t, TUnitCounts>;

// -1, 0 or 1: the first differing element decides; a prefix comes first.
int CompareIntArrays(const TVlanIds& A, const TVlanIds& B);
bool IntArraysEqual(const TVlanIds& A, const TVlanIds& B);
bool IntArrayContains(const TVlanIds& A, int32_t Value);
// The elements of A that B lacks, in A's order, duplicates of A kept.
TVlanIds IntArrayMinus(const TVlanIds& A, const TVlanIds& B);

} // namespace sylvenet
