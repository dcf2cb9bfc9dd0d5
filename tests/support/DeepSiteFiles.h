// Site files with one value nested very deep, made by the tests themselves
// (a file of a million levels is no fixture to keep). Each is a site file in
// every other respect: its head names it, so the site list shows it and a
// start may take it for the last site.
#pragma once

#include <cstddef>
#include <string>

namespace sylvenet::test {

// Where the deep value sits. A member follows it in its object each time, so
// that the object grows after the value is complete.
enum class EDeepPlace {
    StackMember, // a member of a stack that the load reads as text
    StackId,     // the id of a stack
    RootMember,  // a member of the root object that the load does not know
    Repeated,    // a stack's second "notes", which the load drops unread
};

// The site id and name the head of every such file gives.
inline constexpr const char* DeepSiteId = "tief-standort-1";
inline constexpr const char* DeepSiteName = "Tief";

// Arrays, or objects of one member, nested levels deep.
inline std::string NestedValue(size_t levels, bool objects) {
    std::string out;
    if (levels == 0) return "0";
    out.reserve(levels * (objects ? 6 : 2));
    for (size_t i = 1; i < levels; ++i)
        out += objects ? "{\"a\":" : "[";
    out += objects ? "{}" : "[]";
    out.append(levels - 1, objects ? '}' : ']');
    return out;
}

// A site file whose deepest value reaches depth levels, the root object
// counting as 1.
inline std::string DeepSiteText(EDeepPlace place, size_t depth) {
    const std::string head = std::string("{\"id\":\"") + DeepSiteId + "\",\"name\":\"" + DeepSiteName +
                             "\",\"format\":\"sylvenet-site\",";
    switch (place) {
    case EDeepPlace::StackMember: // root, "stacks", the stack: 3 levels
        return head +
               "\"version\":1,\"stacks\":[{\"id\":\"kern-1\",\"notes\":" + NestedValue(depth - 3, false) +
               ",\"name\":\"Kern\",\"host\":\"10.0.0.1\",\"user\":\"admin\"}],\"groups\":[]}";
    case EDeepPlace::StackId:
        return head + "\"version\":1,\"stacks\":[{\"id\":" + NestedValue(depth - 3, true) +
               ",\"name\":\"Kern\",\"host\":\"10.0.0.1\"}],\"groups\":[]}";
    case EDeepPlace::Repeated:
        return head + "\"version\":1,\"stacks\":[{\"id\":\"kern-1\",\"notes\":\"\",\"notes\":" +
               NestedValue(depth - 3, false) + ",\"name\":\"Kern\"}],\"groups\":[]}";
    case EDeepPlace::RootMember:
        return head + "\"x\":" + NestedValue(depth - 1, false) +
               ",\"version\":1,\"notes\":\"\",\"saved\":\"\"," +
               "\"stacks\":[{\"id\":\"kern-1\",\"name\":\"Kern\"}],\"groups\":[]}";
    }
    return {};
}

// The files no load may take: far beyond the limit in each place, and a
// million levels. What a crash looked like: 120,000 levels, 240 KB.
struct TDeepSiteRow {
    const char* Where;
    EDeepPlace Place;
    size_t Depth;
};
inline constexpr TDeepSiteRow DeepSiteRows[] = {
    {"a stack member", EDeepPlace::StackMember, 120000},
    {"a stack id", EDeepPlace::StackId, 120000},
    {"a member of the root object", EDeepPlace::RootMember, 120000},
    {"a million levels", EDeepPlace::StackMember, 1000000},
};

} // namespace sylvenet::test
