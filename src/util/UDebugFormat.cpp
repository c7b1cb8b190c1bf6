/*
 * Builds the agent's log file name next to the executable and formats one log line ending in CRLF.
 */
#include "util/UDebugFormat.h"

#include "util/PathText.h"
#include "util/Utils.h"

std::string AgentLogFileNameFor(const std::string& exePath)
{
    const std::string folder = FolderPartOf(exePath, "\\:", SystemLeadByte);
    std::string name = FileNamePartOf(exePath, "\\:", SystemLeadByte);
    // For example, tool.exe becomes X_tool.log, and a name that already starts with X_ gets no
    // second prefix.
    if (name.rfind("X_", 0) != 0)
        name = "X_" + name;
    // Only the last extension is removed, so a.b.exe becomes X_a.b.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return folder + name + ".log";
}

std::string FormatLogLine(const std::string& timeStamp, uint32_t threadId, const std::string& prefix,
                          const std::string& message)
{
    // The thread id is right-aligned in five columns, and the prefix follows it with no space.
    return timeStamp + " " + PadLeft(IntToStr(threadId), 5, ' ') + prefix + message + "\r\n";
}
