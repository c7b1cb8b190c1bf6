/*
 * Reads a language file of [Language] sections with key=value lines into LanguageEntry lists and
 * packs such lists into one delimited table string. ParseLanguageText keeps the names and values
 * as written, and EncodeLanguages converts each language's texts into the code page named by its
 * Charset key. BuildLanguageTable joins the entries it is given and passes the whole table through
 * CheckHeaderString.
 */
#include "builder/LanguageFile.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "builder/BuildError.h"
#include "builder/CodePage.h"
#include "builder/HeaderLists.h"
#include "builder/HostPath.h"
#include "builder/WholeFile.h"
#include "util/Utils.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

// Strips only spaces and tabs; an all-blank text becomes empty.
std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<LanguageEntry> ParseLanguageText(const std::string& input, const std::string& origin)
{
    std::string text = input;
    // A leading UTF-8 byte order mark is dropped so that it does not become part of the first
    // line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    std::vector<LanguageEntry> entries;
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < text.size()) {
        // Lines are split at LF, and a CR before it is removed below, so CR LF and LF text read
        // alike; a last line without LF still counts.
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Every line is counted, blank and comment lines included, so messages point at the line
        // in the text.
        const std::string where = origin + " line " + std::to_string(lineNumber) + ": ";
        const std::string trimmed = TrimBlanks(line);
        // After trimming, a line beginning with ';' or '#' is a comment.
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')
            continue;
        if (trimmed.front() == '[') {
            if (trimmed.back() != ']')
                throw BuildError(where + "section header without ']'");
            // The name is trimmed inside the brackets, must not be empty or hold '=', and must not
            // repeat an earlier name under SameText.
            const std::string name = TrimBlanks(trimmed.substr(1, trimmed.size() - 2));
            if (name.empty())
                throw BuildError(where + "empty language name");
            if (name.find('=') != std::string::npos)
                throw BuildError(where + "language name " + Quoted(name) + " contains '='");
            for (const auto& entry : entries)
                if (SameText(entry.name, name))
                    throw BuildError(where + "language " + Quoted(name) + " appears twice");
            // A new section starts with no items, and the key lines that follow go to the latest
            // section.
            entries.push_back({name, {}});
            continue;
        }
        // Only the first '=' splits the line, so a value may contain further '=' characters.
        const size_t eq = trimmed.find('=');
        if (eq == std::string::npos)
            throw BuildError(where + "expected key=value, found " + Quoted(trimmed));
        if (entries.empty())
            throw BuildError(where + "key=value before the first [Language] section");
        const std::string key = TrimBlanks(trimmed.substr(0, eq));
        std::string value = TrimBlanks(trimmed.substr(eq + 1));
        if (key.empty())
            throw BuildError(where + "empty key");
        // One pair of double quotes around the trimmed value is removed, so Title = " Hi " yields
        // " Hi " with its blanks kept.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        auto& items = entries.back().items;
        // Keys must be unique within one section under SameText, but the same key may appear in
        // several languages.
        for (const auto& item : items)
            if (SameText(item.first, key))
                throw BuildError(where + "key " + Quoted(key) + " appears twice in [" +
                                 entries.back().name + "]");
        items.emplace_back(key, value);
    }
    return entries;
}

std::vector<LanguageEntry> LoadLanguageFile(const fs::path& file)
{
    // Messages name the file by its host path as UTF-8 text.
    return ParseLanguageText(ReadWholeFile(file, "language file"), HostText(file));
}

std::string BuildLanguageTable(const std::vector<LanguageEntry>& languages)
{
    // The table starts with its delimiter and each entry is followed by one, so n languages give
    // n+1 table delimiters.
    std::string table(1, kLanguageTableDelimiter);
    for (const auto& language : languages) {
        // An entry's first item is the language name, followed by each key=value in file order.
        std::vector<std::string> items{language.name};
        for (const auto& [key, value] : language.items)
            items.push_back(key + "=" + value);
        std::set<char> used;
        for (const auto& item : items) {
            // An item holding the table delimiter would split the table, so it throws.
            if (item.find(kLanguageTableDelimiter) != std::string::npos)
                throw BuildError("language " + Quoted(language.name) +
                                 ": the character 0x02 is reserved for the language table: " +
                                 Quoted(item));
            used.insert(item.begin(), item.end());
        }
        // The entry's delimiter: the first control character (after NUL, other than the
        // table's own) that none of its items holds. Printable characters are all fair game
        // in texts, so only control characters are candidates.
        char delimiter = 0;
        // Tries 1 to 31 in order: items that use 0x01 push the choice on to the next unused
        // control character that is not the table's own.
        for (int c = 1; c < 32 && delimiter == 0; ++c)
            if (c != kLanguageTableDelimiter && used.count(static_cast<char>(c)) == 0)
                delimiter = static_cast<char>(c);
        if (delimiter == 0)
            throw BuildError("language " + Quoted(language.name) +
                             ": its texts use every control character, none is left as delimiter");
        // The entry opens with its delimiter and ends every item with it: delimiter, name,
        // delimiter, key=value, delimiter.
        std::string entry(1, delimiter);
        for (const auto& item : items)
            entry += item + delimiter;
        table += entry + kLanguageTableDelimiter;
    }
    CheckHeaderString(table, "the language table");
    return table;
}

std::vector<LanguageEntry> EncodeLanguages(const std::vector<LanguageEntry>& languages,
                                           const std::string& origin)
{
    std::vector<LanguageEntry> encoded;
    for (const auto& language : languages) {
        // Charset defaults to "0", and the last key matching Charset under SameText wins.
        std::string charset = "0";
        for (const auto& [key, value] : language.items)
            if (SameText(key, "Charset"))
                charset = value;
        const unsigned codePage = CodePageOfCharsetText(charset);
        const std::string where = "language file " + Quoted(origin) + " [" + language.name + "]";
        const auto convert = [&](const std::string& text, const std::string& what, std::string_view reserved) {
            // A nonzero code page means ToCodePage converts the text and is handed the reserved
            // characters.
            if (codePage != 0)
                return ToCodePage(text, codePage, what + " (Charset=" + charset + ")", reserved);
            // With code page 0 the text must be UTF-8 and pure ASCII and is kept unchanged; `bad`
            // receives the offset of the first invalid byte.
            size_t bad = 0;
            if (!IsUtf8(text, &bad))
                throw BuildError(what + ": the text is not UTF-8 from offset " + std::to_string(bad));
            if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                throw BuildError(what + ": Charset=" + charset +
                                 " names no code page the builder knows, so only ASCII text can be written");
            return text;
        };
        // The language name and every key are converted with no reserved characters.
        LanguageEntry entry{convert(language.name, where, {}), {}};
        for (const auto& [key, value] : language.items) {
            // The button captions are themselves a "|" list.
            const std::string_view reserved = SameText(key, "BtnText") ? "|" : "";
            entry.items.emplace_back(convert(key, where + " key " + Quoted(key), {}),
                                     convert(value, where + " key " + Quoted(key), reserved));
        }
        encoded.push_back(std::move(entry));
    }
    return encoded;
}

}  // namespace builder
