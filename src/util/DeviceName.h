#pragma once
// The names Windows opens as a device instead of a file, in any folder. Portable: the unpacker's
// record names and the agent's published file names are both judged by this one rule.
#include <string>

// Whether Windows takes the file name `name` (one name, no folder part) for a device: the part
// before its first "." with trailing blanks dropped is, in any letter case, one of "CON", "PRN",
// "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$", or "COM" or "LPT" followed by one digit 0 to 9 or
// one of the superscript digits 1, 2, 3 of the Western code page (bytes 0xB9, 0xB2, 0xB3). So
// "nul.txt", "CON .txt", "NUL.tar.gz", "com1 " and "LPT\xB2" are devices; "COM10", "CONX.txt"
// and "console.txt" are not.
bool IsDeviceName(const std::string& name);
