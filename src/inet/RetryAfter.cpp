#include "inet/RetryAfter.h"

#include <array>
#include <vector>

#include "util/CivilDate.h"
#include "util/Utils.h"

namespace {

constexpr std::array<const char*, 12> Months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The text cut at blanks, commas and dashes.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == ',' || c == '-' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

bool Digits(const std::string& text, size_t minimum, size_t maximum, int64_t& value)
{
    if (text.size() < minimum || text.size() > maximum)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

int MonthNumber(const std::string& name)
{
    const std::string upper = UpperCase(name);
    for (size_t i = 0; i < Months.size(); ++i)
        if (upper == Months[i])
            return static_cast<int>(i) + 1;
    return 0;
}

// "HH:MM:SS"
bool ReadTime(const std::string& text, int64_t& seconds)
{
    int64_t h = 0, m = 0, s = 0;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !Digits(text.substr(0, 2), 2, 2, h) ||
        !Digits(text.substr(3, 2), 2, 2, m) || !Digits(text.substr(6, 2), 2, 2, s) || h > 23 || m > 59 || s > 60)
        return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

}  // namespace

bool IsBusyStatus(uint32_t status)
{
    return status == 429 || status == 503;
}

bool ParseHttpDate(const std::string& text, int64_t& unixSeconds)
{
    const std::vector<std::string> w = Words(Trim(text));
    int64_t day = 0, year = 0, time = 0;
    int month = 0;
    if (w.size() == 6 && UpperCase(w[5]) == "GMT") {
        // 'Sun, 06 Nov 1994 08:49:37 GMT' or 'Sunday, 06-Nov-94 08:49:37 GMT'
        if (!Digits(w[1], 1, 2, day) || (month = MonthNumber(w[2])) == 0 || !Digits(w[3], 2, 4, year) ||
            w[3].size() == 3 || !ReadTime(w[4], time))
            return false;
        // Two-digit years: the nearest century that is not more than 50 years ahead.
        if (w[3].size() == 2)
            year += year < 70 ? 2000 : 1900;
    } else if (w.size() == 5) {
        // 'Sun Nov  6 08:49:37 1994'
        if ((month = MonthNumber(w[1])) == 0 || !Digits(w[2], 1, 2, day) || !ReadTime(w[3], time) ||
            !Digits(w[4], 4, 4, year))
            return false;
    } else {
        return false;
    }
    if (day < 1 || day > DaysInMonth(year, month))
        return false;
    unixSeconds = DaysFromCivil(year, month, day) * 86400 + time;
    return true;
}

int64_t RetryAfterSeconds(const std::string& retryAfter, const std::string& serverDate, int64_t nowUnix)
{
    const std::string value = Trim(retryAfter);
    int64_t seconds = 0;
    if (!value.empty() && value.size() <= 18 && Digits(value, 1, 18, seconds))
        return seconds > RetryAfterCapSeconds ? RetryAfterCapSeconds : seconds;
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
        return RetryAfterCapSeconds;  // a number too long to read asks for longer than the cap
    int64_t until = 0;
    if (!ParseHttpDate(value, until))
        return -1;
    int64_t now = nowUnix;
    int64_t sent = 0;
    if (ParseHttpDate(serverDate, sent))
        now = sent;
    // Compared before anything is subtracted: the client's clock can be any 64-bit value, while a
    // date lies within years 0 to 9999, so only the cap is taken from it. The difference left is
    // below the cap.
    if (until <= now)
        return 0;
    if (now <= until - RetryAfterCapSeconds)
        return RetryAfterCapSeconds;
    return until - now;
}
