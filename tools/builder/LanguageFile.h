#pragma once
// The translations of a setup: the language file a publisher writes ("[Language]" sections of
// "key=value" lines, see ulvbuild --help), its texts converted to the code pages of their
// Charsets, and the language table, the first header string of the container.
//
// Nothing here touches <windows.h>: the builder runs natively as well as on Windows.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace builder {

// Delimiter of the language table itself; each entry uses another one (see BuildLanguageTable).
inline constexpr char kLanguageTableDelimiter = '\x02';

// One translation: item 0 of its entry is the language name (as "English"), the other items
// are "key=value" texts.
struct LanguageEntry {
    std::string name;
    std::vector<std::pair<std::string, std::string>> items;
};

// How the language file is written: UTF-8 (each entry is converted to the code page of its
// "Charset"), or already in the target systems' 8-bit code pages (copied byte for byte).
enum class LanguageEncoding { Utf8, Native };

// Parses the language file format (see ulvbuild --help); `origin` names the text in messages.
std::vector<LanguageEntry> ParseLanguageText(const std::string& text, const std::string& origin);
std::vector<LanguageEntry> LoadLanguageFile(const std::filesystem::path& file);

// The entries with every text converted from UTF-8 to the code page of the entry's "Charset"
// (CodePageOfCharsetText). An entry whose Charset has no known code page keeps pure ASCII texts
// and refuses others. Refusals name `origin` (the language file), the language and the key.
std::vector<LanguageEntry> EncodeLanguages(const std::vector<LanguageEntry>& languages,
                                           const std::string& origin);

// The language table: 0x02, then each entry followed by 0x02. An entry is a list whose
// delimiter is a control character found in none of its items.
std::string BuildLanguageTable(const std::vector<LanguageEntry>& languages);

}  // namespace builder
