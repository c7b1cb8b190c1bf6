#pragma once
// How the builder refuses: one exception type for every refused input and every failed read or
// write, its text one line naming the culprit, and the helpers that show a name or a text in
// such a line.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace builder {

// A refused input or a failed read or write; the text is one line naming the culprit.
class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `text` in single quotes for a one-line message, control characters as \xNN.
std::string Quoted(std::string_view text);
// A host path the same way, as its UTF-8 text.
std::string PathText(const std::filesystem::path& path);

}  // namespace builder
