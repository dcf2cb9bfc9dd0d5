// What the main window needs from the operating system besides the toolkit:
// the home folder, private folders, and handing a path to the desktop's
// "open" command.
#pragma once

#include <string>

namespace sylvenet {

// HOME when set and not empty, else the home folder of the user database.
std::string HomeFolder();

// Creates the folder readable by the owner only (its missing parents the
// usual way); an existing folder is left as it is. Raises EFileError.
void CreatePrivateFolder(const std::string& path);

// Shows a folder in the file manager, or a file or web page in the program
// the desktop opens it with: "xdg-open" with the path as its one argument,
// started detached, no shell in between. A local path is made absolute, so
// nothing that starts with "-" reaches the command. Returns at once and
// reports nothing.
void OpenPath(const std::string& path);

// What the logo in the window's corner opens: the program's own description
// until there is a web page, the README that the build puts beside the
// program (and the source tree holds).
inline constexpr const char* LogoTarget = "README.md";
// The full path or address behind LogoTarget.
std::string LogoTargetPath();

} // namespace sylvenet
