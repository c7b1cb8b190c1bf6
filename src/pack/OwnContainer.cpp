#include "pack/OwnContainer.h"

#include <memory>

#include "pack/PackX.h"
#include "util/PathText.h"
#include "util/UtilsWin.h"

namespace {

std::unique_ptr<TGFileInfo> g_ownFileInfo;
bool g_isAgent = false;

std::string SettingsFileBeside(const std::string& fileName)
{
    return fileName.empty() ? std::string() : ExeFolder(true) + fileName;
}

}  // namespace

TGFileInfo& OwnFileInfo()
{
    static TGFileInfo none("");
    return g_ownFileInfo ? *g_ownFileInfo : none;
}

void LoadOwnFileInfo(const std::string& path)
{
    if (path.empty()) {
        g_ownFileInfo.reset();
        return;
    }
    g_ownFileInfo = std::make_unique<TGFileInfo>(path);
    // The agent flag is kept apart from the container, so letting go with an empty path leaves it
    // at its last value.
    g_isAgent = g_ownFileInfo->ThisIs_AutoUpdateProg();
}

bool ThisIs_AutoUpdateProg() { return g_isAgent; }

std::string OwnFileName()
{
    return FileNamePartOf(ExePath(), "\\:", SystemLeadByte);
}

std::string InfoFilePath()
{
    return SettingsFileBeside(OwnFileInfo().InfoFileName());
}

std::string OriginalFilePath()
{
    // The INFO name is tested here, not the '.original' name, which is never empty.
    return OwnFileInfo().InfoFileName().empty() ? std::string() : SettingsFileBeside(OwnFileInfo().OriginalFileName());
}
