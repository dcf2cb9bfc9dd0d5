// The strict parse of a site file's text: the first of two members with one
// name counts, and nesting is limited.
#include "sites/SiteJson.h"

#include <nlohmann/json.hpp>

#include <unordered_set>
#include <vector>

namespace sylvenet {

namespace {

// The value types the parser's events come with.
struct TJsonEvents {
    using number_integer_t = TJson::number_integer_t;
    using number_unsigned_t = TJson::number_unsigned_t;
    using number_float_t = TJson::number_float_t;
    using string_t = TJson::string_t;
    using binary_t = TJson::binary_t;
};

// Builds the document from the parser's events. Unlike the library's own
// builder it keeps the first of two members with one name, and it appends
// members without a search, so a huge object cannot make the load quadratic.
// It ends the parse as a syntax error would where arrays and objects nest
// deeper than SiteJsonMaxDepth, skipped values too: the document is copied
// (a growing object copies its members), compared and written as text
// recursively, and a planted file must not take the stack with it.
class TFirstWinsBuilder : public TJsonEvents {
  public:
    TJson Root;

    bool null() { return Put(TJson(nullptr)); }
    bool boolean(bool v) { return Put(TJson(v)); }
    bool number_integer(number_integer_t v) { return Put(TJson(v)); }
    bool number_unsigned(number_unsigned_t v) { return Put(TJson(v)); }
    bool number_float(number_float_t v, const string_t&) { return Put(TJson(v)); }
    bool string(string_t& v) { return Put(TJson(std::move(v))); }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return Open(TJson::object()); }
    bool start_array(std::size_t) { return Open(TJson::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    bool key(string_t& k) {
        if (FSkipDepth > 0) return true;
        TFrame& f = FStack.back();
        if (!f.Keys.insert(k).second) {
            FSkipNext = true; // a repeated name: its value is dropped
            return true;
        }
        auto& members = static_cast<TJson::object_t::Container&>(f.Value->get_ref<TJson::object_t&>());
        members.emplace_back(std::move(k), nullptr);
        FTarget = &members.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  private:
    struct TFrame {
        TJson* Value;
        std::unordered_set<std::string> Keys;
    };
    std::vector<TFrame> FStack;
    TJson* FTarget = nullptr; // slot of the member named by the last key
    bool FSkipNext = false;
    int FSkipDepth = 0;

    // Places a value; nullptr when it is being skipped.
    TJson* Place(TJson&& v) {
        if (FStack.empty()) {
            Root = std::move(v);
            return &Root;
        }
        TJson& top = *FStack.back().Value;
        if (top.is_array()) {
            auto& elems = top.get_ref<TJson::array_t&>();
            elems.push_back(std::move(v));
            return &elems.back();
        }
        *FTarget = std::move(v);
        return FTarget;
    }
    bool Put(TJson&& v) {
        if (FSkipDepth > 0) return true;
        if (FSkipNext) {
            FSkipNext = false;
            return true;
        }
        Place(std::move(v));
        return true;
    }
    bool Open(TJson&& v) {
        const size_t depth = FStack.size() + static_cast<size_t>(FSkipDepth) + 1; // of the value it opens
        if (depth > static_cast<size_t>(SiteJsonMaxDepth)) return false;
        if (FSkipDepth > 0) {
            ++FSkipDepth;
            return true;
        }
        if (FSkipNext) {
            FSkipNext = false;
            FSkipDepth = 1;
            return true;
        }
        FStack.push_back(TFrame{Place(std::move(v)), {}});
        return true;
    }
    bool Close() {
        if (FSkipDepth > 0) {
            --FSkipDepth;
            return true;
        }
        FStack.pop_back();
        return true;
    }
};

} // namespace

bool ParseSiteJson(std::string_view text, TJson& out) {
    out = TJson();
    // The library would skip a byte-order mark; the file reader skips one
    // already, and a second is no JSON.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return false;
    TFirstWinsBuilder builder;
    const bool ok = TJson::sax_parse(text.data(), text.data() + text.size(), &builder);
    if (ok) out = std::move(builder.Root);
    return ok;
}

} // namespace sylvenet
