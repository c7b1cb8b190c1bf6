#pragma once
// Dates of the proleptic Gregorian calendar as day counts from 1 January 1970, both ways, for the
// texts that carry dates (HTTP dates, the signed INFO file's times, the agent's stamps). Portable.
#include <cstdint>

bool LeapYear(int64_t year);
// The days of `month` (1 to 12) of `year`.
int64_t DaysInMonth(int64_t year, int64_t month);
// Days since 1970-01-01 of a valid date (negative before it).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day);
struct CivilDay {
    int64_t year = 1970;
    int64_t month = 1;
    int64_t day = 1;
};
// The date of a day count, the inverse of DaysFromCivil.
CivilDay CivilFromDays(int64_t days);
