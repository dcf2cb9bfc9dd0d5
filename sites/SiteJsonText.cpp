// The JSON text of site documents: compact, pure ASCII, the escapes the
// site file's writer shares.
#include "sites/SiteJson.h"

#include "engine/Text.h"

#include <nlohmann/json.hpp>

namespace sylvenet {

namespace {

const char HexDigits[] = "0123456789ABCDEF";

void AppendU(std::string& out, uint32_t unit) {
    char buf[6] = {'\\',
                   'u',
                   HexDigits[(unit >> 12) & 15],
                   HexDigits[(unit >> 8) & 15],
                   HexDigits[(unit >> 4) & 15],
                   HexDigits[unit & 15]};
    out.append(buf, 6);
}

} // namespace

// Writes the escape for the byte or character at s[i] and moves i past it. AppendString calls it
// only on bytes that IsPlainJsonByte refused.
void AppendJsonEscape(std::string& out, std::string_view s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        char letter = 0;
        switch (c) {
        case '"':
            letter = '"';
            break;
        case '\\':
            letter = '\\';
            break;
        case 8:
            letter = 'b';
            break;
        case 9:
            letter = 't';
            break;
        case 10:
            letter = 'n';
            break;
        case 12:
            letter = 'f';
            break;
        case 13:
            letter = 'r';
            break;
        }
        if (letter) {
            const char pair[2] = {'\\', letter};
            out.append(pair, 2);
        } else {
            AppendU(out, c);
        }
        return;
    }
    // NextCodePoint reads the whole sequence and moves i past all of its bytes, so the output
    // stays pure ASCII.
    char32_t cp = NextCodePoint(s, i);
    if (cp >= 0x10000) {
        cp -= 0x10000;
        AppendU(out, 0xD800 + (cp >> 10));
        AppendU(out, 0xDC00 + (cp & 0x3FF));
    } else {
        AppendU(out, cp);
    }
}

namespace {

// Copies each run of plain bytes with a single append and hands each other byte to
// AppendJsonEscape. That call always advances i, so the loop ends.
void AppendString(std::string& out, std::string_view s) {
    out.push_back('"');
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && IsPlainJsonByte(static_cast<unsigned char>(s[j])))
            ++j;
        out.append(s.data() + i, j - i);
        i = j;
        if (i < s.size()) AppendJsonEscape(out, s, i);
    }
    out.push_back('"');
}

// Writes compact text with no whitespace, recursing into objects and arrays. Members come out in
// the object's own iteration order.
void AppendJson(std::string& out, const TJson& v) {
    switch (v.type()) {
    case TJson::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : v.get_ref<const TJson::object_t&>()) {
            if (!first) out.push_back(',');
            first = false;
            AppendString(out, key);
            out.push_back(':');
            AppendJson(out, value);
        }
        out.push_back('}');
        break;
    }
    case TJson::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const TJson& e : v.get_ref<const TJson::array_t&>()) {
            if (!first) out.push_back(',');
            first = false;
            AppendJson(out, e);
        }
        out.push_back(']');
        break;
    }
    case TJson::value_t::string:
        AppendString(out, v.get_ref<const std::string&>());
        break;
    case TJson::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case TJson::value_t::number_integer:
        out += std::to_string(v.get<int64_t>());
        break;
    case TJson::value_t::number_unsigned:
        out += std::to_string(v.get<uint64_t>());
        break;
    case TJson::value_t::number_float:
        // Floats use the library's own number formatting, so they are written the same way dump
        // would write them.
        out += v.dump();
        break;
    // Every other type, null included, is written as null.
    default:
        out += "null";
        break;
    }
}

// Roughly the size of the text, so that a site of many megabytes is not
// copied again and again while its text grows.
size_t TextSizeHint(const TJson& v) {
    // Each object member counts two quotes, a colon and a comma (the 4). Strings get a sixteenth
    // extra for escapes, so "abcd" counts 4 + 0 + 2 = 6. Scalars are guessed at 8.
    switch (v.type()) {
    case TJson::value_t::object: {
        size_t n = 2;
        for (const auto& [key, value] : v.get_ref<const TJson::object_t&>())
            n += key.size() + 4 + TextSizeHint(value);
        return n;
    }
    case TJson::value_t::array: {
        size_t n = 2;
        for (const TJson& e : v.get_ref<const TJson::array_t&>())
            n += 1 + TextSizeHint(e);
        return n;
    }
    case TJson::value_t::string: {
        const size_t n = v.get_ref<const std::string&>().size();
        return n + n / 16 + 2;
    }
    default:
        return 8;
    }
}

} // namespace

std::string SiteJsonText(const TJson& value) {
    std::string out;
    // The hint only reserves space; the text may grow past it without harm.
    out.reserve(TextSizeHint(value));
    AppendJson(out, value);
    return out;
}

} // namespace sylvenet
