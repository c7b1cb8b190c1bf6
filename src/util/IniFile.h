#pragma once
// INI files, through the system's private-profile functions.
#include <cstdint>
#include <string>

// The system matches section and key ignoring case, drops blanks around the value and one pair
// of enclosing quotes, and delivers at most 10240 characters. An empty section name, a missing
// file, section or key and an empty value all give `def`.
std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& def);
// The value as a signed decimal number; `def` when missing or not a number.
int64_t ReadIniInt(const std::string& file, const std::string& section, const std::string& key, int64_t def);
// Creates file, section and key as needed; false when the system refuses the write.
bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);
bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key, int64_t value);
