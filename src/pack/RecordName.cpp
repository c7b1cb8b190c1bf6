/*
 * Checks a record's file name, meant to be relative to the setup folder, before anything is
 * written under it. It returns the first problem as text for the user, or an empty string when the
 * name is acceptable. Whole-name checks come first; then each segment between backslashes or
 * slashes is checked in turn.
 */
#include "pack/RecordName.h"

#include <string_view>

#include "util/DeviceName.h"

std::string RecordNameProblem(const std::string& name)
{
    if (name.empty())
        return "the name is empty";
    if (name.front() == '\\' || name.front() == '/')
        return "an absolute or network path would leave the setup folder";
    // This check runs before the character loop, so "C:x" gets this message rather than the one
    // for ':'.
    if (name.size() >= 2 && name[1] == ':')
        return "a drive letter would leave the setup folder";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32)
            return "control characters are not allowed in file names";
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            return std::string("the character '") + c + "' is not allowed in file names";
    }
    // A trailing separator ("a\") or a doubled one ("a\\b") yields an empty segment, which is
    // refused.
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("\\/", start);
        const std::string segment = name.substr(start, end == std::string::npos ? std::string::npos
                                                                                : end - start);
        if (segment.empty())
            return "the name has an empty path segment";
        if (segment == "." || segment == "..")
            return "the segment '" + segment + "' would leave the setup folder";
        // Windows drops trailing dots and blanks, which turns such segments into other names
        // ("..." into "..", "a." into "a").
        if (segment.back() == '.' || segment.back() == ' ')
            return "the segment '" + segment + "' ends with a dot or a blank";
        if (IsDeviceName(segment))
            return "the segment '" + segment + "' is a Windows device name";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}
