#include "app/Csv.h"

#include "app/FileNames.h"
#include "engine/Core.h"
#include "engine/Text.h"

namespace sylvenet {

namespace {

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// Lines end at LF, CRLF or a CR alone: spreadsheets of some systems still
// write the last, and reading such a file as one line would take its whole
// content for the header.
std::vector<std::string_view> SplitCsvLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A cell enclosed in double quotes loses them; a pair of quotes inside
// stands for one.
std::string UnquoteCell(const std::string& cell) {
    if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') return cell;
    std::string out;
    for (size_t i = 1; i + 1 < cell.size(); ++i) {
        out += cell[i];
        if (cell[i] == '"' && i + 2 < cell.size() && cell[i + 1] == '"') ++i;
    }
    return out;
}

// A cell that opens with a quote runs to the quote that closes it, across
// separators, when only blanks stand between that quote and the next
// separator or the line's end; any other cell ends at the next separator.
TCsvRow SplitCsvLine(std::string_view line, char sep) {
    TCsvRow cells;
    size_t pos = 0;
    while (true) {
        size_t q = pos;
        while (q < line.size() && IsBlank(line[q]))
            ++q;
        if (q < line.size() && line[q] == '"') {
            std::string value;
            size_t i = q + 1;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value += line[i++];
            }
            size_t after = i;
            while (after < line.size() && IsBlank(line[after]))
                ++after;
            if (closed && (after == line.size() || line[after] == sep)) {
                cells.push_back(std::move(value));
                if (after == line.size()) return cells;
                pos = after + 1;
                continue;
            }
        }
        const size_t end = line.find(sep, pos);
        const std::string_view raw =
            line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        cells.push_back(UnquoteCell(Trim(raw)));
        if (end == std::string_view::npos) return cells;
        pos = end + 1;
    }
}

bool AllEmpty(const TCsvRow& row) {
    for (const std::string& cell : row)
        if (!cell.empty()) return false;
    return true;
}

} // namespace

TCsvRows ParseCsvText(std::string_view Text, TCsvRow& Header) {
    Header.clear();
    TCsvRows rows;
    bool haveHeader = false;
    char sep = ';';
    for (std::string_view line : SplitCsvLines(Text)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        // What a spreadsheet leaves of an emptied line (";;;", also ",,," or
        // the other separator) is no row.
        if (trimmed.find_first_not_of(";, \t") == std::string::npos) continue;
        if (!haveHeader) sep = line.find(';') != std::string_view::npos ? ';' : ',';
        TCsvRow cells = SplitCsvLine(line, sep);
        if (AllEmpty(cells)) continue;
        if (!haveHeader) {
            for (std::string& cell : cells)
                cell = LowerAscii(cell);
            Header = std::move(cells);
            haveHeader = true;
        } else {
            rows.push_back(std::move(cells));
        }
    }
    if (!haveHeader) throw EConfigError("CSV ist leer.");
    return rows;
}

TCsvRows ReadCsv(const std::string& Path, TCsvRow& Header) {
    return ParseCsvText(ReadTextFile(Path), Header);
}

int32_t FindCsvColumn(const TCsvRow& Header, const std::vector<std::string>& Names) {
    for (size_t i = 0; i < Header.size(); ++i)
        for (const std::string& name : Names)
            if (SameText(Header[i], name)) return static_cast<int32_t>(i);
    return -1;
}

std::string CsvCell(const TCsvRow& Row, int32_t Index) {
    if (Index < 0 || static_cast<size_t>(Index) >= Row.size()) return {};
    return Row[static_cast<size_t>(Index)];
}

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

std::string CsvField(const std::string& Text) {
    if (Text.find_first_of(";\"") == std::string::npos) return Text;
    return "\"" + ReplaceAll(Text, "\"", "\"\"") + "\"";
}

std::string CsvLine(const std::vector<std::string>& Cells) {
    std::string line;
    for (size_t i = 0; i < Cells.size(); ++i) {
        if (i > 0) line += ';';
        line += CsvField(Cells[i]);
    }
    line += '\n';
    return line;
}

void WriteCsvFile(const std::string& Path, const std::string& Text) {
    WriteFileReplacing(Path, Utf8Bom + Text);
}

} // namespace sylvenet
