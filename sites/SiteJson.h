// Inside the sites library: the JSON text of site files. Writing it (the
// document's text and the site file's writer), parsing it, and the scan of a
// file's root members that the site list reads.
#pragma once

#include "sites/Sites.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace sylvenet {

// ------------------------------------------------------------------ text

// Printable ASCII that goes out as it is.
inline bool IsPlainJsonByte(unsigned char c) {
    return c >= 0x20 && c <= 0x7F && c != '"' && c != '\\';
}

// One byte or sequence that is not plain, from s[i] on: a short escape, or
// \u units (a pair above the BMP); i moves past it.
void AppendJsonEscape(std::string& out, std::string_view s, size_t& i);

// The site file's text written straight from the site: the same bytes as
// SiteJsonText(SiteToJson(site)), without a document that copies every text
// of the site and without testing byte by byte what is plain.
//
// With a sink, the text goes out in pieces of about a megabyte through one
// buffer: a site of a hundred megabytes then needs no fresh memory of that
// size, whose first touch costs more than building the text.
class TSiteTextWriter {
  public:
    using TSink = std::function<void(std::string_view)>;
    static constexpr size_t Piece = 1 << 20;

    TSiteTextWriter(size_t hint, TSink sink) : FSink(std::move(sink)) {
        FOut.reserve(FSink ? Piece + Piece / 2 : hint);
    }
    std::string Take() { return std::move(FOut); }
    void Finish() {
        if (FSink && !FOut.empty()) FSink(FOut);
        FOut.clear();
    }

    void Key(std::string_view key) {
        Separate();
        Quoted(key);
        FOut.push_back(':');
        FValue = true; // the value follows without a comma
    }
    void Open(char c) {
        Separate();
        FOut.push_back(c);
        FFirst = true;
    }
    void Close(char c) {
        FOut.push_back(c);
        FFirst = false;
    }
    void Str(std::string_view s) {
        Separate();
        Quoted(s);
    }
    void Quoted(std::string_view s) {
        FOut.push_back('"');
        size_t i = 0;
        while (i < s.size()) {
            const size_t j = PlainRunEnd(s, i);
            FOut.append(s.data() + i, j - i);
            if (FSink && FOut.size() >= Piece) {
                FSink(FOut);
                FOut.clear();
            }
            i = j;
            if (i < s.size()) EscapeOne(s, i);
        }
        FOut.push_back('"');
    }
    void Int(int64_t v) {
        Separate();
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        FOut.append(buf, r.ptr);
    }
    void Bool(bool v) {
        Separate();
        FOut += v ? "true" : "false";
    }
    // Members, as the document's writer puts them.
    void Member(std::string_view key, std::string_view value) {
        Key(key);
        Str(value);
    }
    void Member(std::string_view key, int64_t value) {
        Key(key);
        Int(value);
    }
    void Ints(std::string_view key, const TVlanIds& values) {
        Key(key);
        Open('[');
        for (int32_t v : values)
            Int(v);
        Close(']');
    }

  private:
    TSink FSink;
    std::string FOut;
    bool FFirst = true;  // nothing written yet in the open object or array
    bool FValue = false; // a member's name was just written

    void Separate() {
        if (FValue) {
            FValue = false;
            return;
        }
        if (!FFirst) FOut.push_back(',');
        FFirst = false;
    }

    // The end of the run of plain bytes from i on. Eight bytes at a time: a
    // word is plain when no byte is below 0x20, above 0x7F, a quote or a
    // backslash.
    static size_t PlainRunEnd(std::string_view s, size_t i) {
        constexpr uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
        const auto hasZero = [](uint64_t v) { return (v - Ones) & ~v & Highs; };
        while (i + 8 <= s.size()) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            const uint64_t special = ((w - Ones * 0x20) & ~w & Highs) | (w & Highs) |
                                     hasZero(w ^ (Ones * '"')) | hasZero(w ^ (Ones * '\\'));
            if (special != 0) break;
            i += 8;
        }
        while (i < s.size() && IsPlainJsonByte(static_cast<unsigned char>(s[i])))
            ++i;
        return i;
    }

    // One byte or sequence that is not plain, as SiteJsonText writes it.
    void EscapeOne(std::string_view s, size_t& i) { AppendJsonEscape(FOut, s, i); }
};

// ------------------------------------------------------------------ scan

// The root members a scan found. Complete: the text showed every wanted
// member, or the end of the root object, or that it holds no JSON object; the
// bytes that follow cannot change what was found. Damaged: the scan stopped
// at bytes the load's parser refuses, which more bytes cannot mend.
// Members are in the order they were found.
struct TRootMembers {
    TJson Members = TJson::object();
    bool Complete = false;
    bool Damaged = false;
    // Of a quick scan: bit k set where a value was passed with the quick
    // look after k members had been found. Damage it passed unseen would have
    // ended the scan there, with those k members.
    unsigned UncheckedAfter = 0;
};

// A text that comes piece by piece, for a scan that reads it where it lies.
class TScanText {
  public:
    // Lets go of the text before from (nullptr at the start: nothing is held
    // yet) and brings the next piece after what was given so far. begin and
    // end are set to the text from from on in every case, as it may have
    // moved; false when nothing more came: the text has ended.
    virtual bool More(const char* from, const char*& begin, const char*& end) = 0;

  protected:
    ~TScanText() = default;
};

// How a scan checks the values it skips: all by the parser's rules, or the
// arrays and objects among the root's members with a quick look that finds
// their ends, and only some damage, at the pace of reading the bytes.
enum class TRootScanChecks { All, Quick };

// The root object's own members among wanted, as the load's parser reads
// them, from the text of a site file (a byte-order mark at the start
// skipped): all of it, its head, or a source of its pieces, which is then
// read only as far as the scan needs.
class TRootScan {
  public:
    TRootScan(std::string_view text, std::initializer_list<std::string_view> wanted);
    TRootScan(TScanText& source, std::initializer_list<std::string_view> wanted,
              TRootScanChecks checks = TRootScanChecks::All);
    ~TRootScan();
    TRootScan(const TRootScan&) = delete;
    TRootScan& operator=(const TRootScan&) = delete;

    // Reads until nothing more can change what it finds.
    const TRootMembers& Run();
    // After Run, reads on to the end of the text and checks it as the parser
    // would, with every check: the rest of the root object, and nothing but
    // white space after it. False, and Damaged set, when the text is damaged
    // there or before.
    bool CheckRest();

  private:
    class TScanner;
    std::unique_ptr<TScanner> F;
};

// Run of a scan of all of the text.
TRootMembers ScanRootMembers(std::string_view fileBytes, std::initializer_list<std::string_view> wanted);

// The root members by which a site file is listed, and what the load makes
// of them (the site's own rules, with its mapping in SiteFile.cpp).
inline const std::initializer_list<std::string_view> SiteHeadMembers = {"id", "name", "format"};
TSiteHeadline SiteHeadlineOf(const TRootMembers& root);

} // namespace sylvenet
