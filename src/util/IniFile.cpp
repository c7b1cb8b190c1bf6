#include <windows.h>

#include "util/IniFile.h"

#include <algorithm>

#include "util/UDebug.h"
#include "util/Utils.h"
#include "util/UtilsWin.h"

namespace {
constexpr DWORD IniBufferSize = 10241;   // 10240 characters and the NUL
}  // namespace

std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& def)
{
    // No section, no lookup: the file is not even opened.
    if (section.empty())
        return def;
    try {
        std::string buf(IniBufferSize, '\0');
        const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buf.data(),
                                                 IniBufferSize, file.c_str());
        // An empty value gives the default, exactly as a missing key does; the settings readers
        // rely on it.
        return n > 0 ? buf.substr(0, std::min(n, IniBufferSize - 1)) : def;
    } catch (...) {
        TraceLine("EXCEPTION --- Utils.ReadIniString()  " + LastErrorText());
        return def;
    }
}

int64_t ReadIniInt(const std::string& file, const std::string& section, const std::string& key, int64_t def)
{
    return StrToInt64Def(ReadIniString(file, section, key, IntToStr(def)), def);
}

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value)
{
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != FALSE;
}

bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key, int64_t value)
{
    return WriteIniString(file, section, key, IntToStr(value));
}
