// CSV files of ports, VLANs and devices: plain functions, no window.
//
// Read: UTF-8 (with or without byte-order mark) or Windows-1252; line ends
// LF, CRLF or CR alone; blank lines, "#" lines and lines of empty cells are
// skipped; the first remaining line is the header, and its ";" decides the
// separator (else ","). A cell enclosed in double quotes may hold the
// separator and doubled quotes, as spreadsheets write them.
//
// Written: UTF-8 with byte-order mark, ";" between cells, a line feed after
// every line; only a cell that holds ";" or a double quote is quoted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sylvenet {

using TCsvRow = std::vector<std::string>;
using TCsvRows = std::vector<TCsvRow>;

// The data rows of the file, in file order; Header gets the header cells
// lower-cased. Raises EFileError when the file cannot be read and
// EConfigError "CSV ist leer." when no header line remains.
TCsvRows ReadCsv(const std::string& Path, TCsvRow& Header);
// The same for a text already decoded.
TCsvRows ParseCsvText(std::string_view Text, TCsvRow& Header);

// Index of the first header cell equal to one of Names (ASCII, ignoring
// case); -1 when none is.
int32_t FindCsvColumn(const TCsvRow& Header, const std::vector<std::string>& Names);

// The cell, or "" when Index lies outside the row.
std::string CsvCell(const TCsvRow& Row, int32_t Index);

// A free text made fit for one cell of a ";"-separated line: ";" becomes ","
// and line breaks become blanks, so the line keeps its field count.
std::string CsvSafeText(const std::string& Text);

// One cell as written: as it is, or in double quotes with its quotes doubled
// when it holds ";" or a double quote (so a name survives export and import).
std::string CsvField(const std::string& Text);
// The cells joined by ";", ended by a line feed.
std::string CsvLine(const std::vector<std::string>& Cells);

// Writes the byte-order mark and Text; an existing file is replaced. Raises
// EFileError naming the file when any step of the write fails.
void WriteCsvFile(const std::string& Path, const std::string& Text);

} // namespace sylvenet
