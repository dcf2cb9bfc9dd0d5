// Inside the sites library: the site list's look at one file.
#pragma once

#include "sites/Sites.h"

#include <string>
#include <vector>

namespace sylvenet {

// The room a listing reads files through; it grows only where a wanted
// member's value, which must be held whole, is larger.
inline constexpr size_t SiteListBufferBytes = 128 * 1024;

// The entry of one file as its load names it and gives it its id (as
// ListSites tells); false for a file that the load takes for no site file,
// or that changed under every reading. buffer: the listing's one buffer,
// which keeps its size from file to file. Raises EFileError when the file
// cannot be read or is no regular file.
bool ListedSite(const std::string& fileName, std::vector<char>& buffer, TSiteEntry& e);

} // namespace sylvenet
