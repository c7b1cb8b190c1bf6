#pragma once
// A server that is busy (429 Too Many Requests, 503 Service Unavailable) may say when to come
// back: Retry-After as a number of seconds or as an HTTP date. Portable: the agent reads the
// headers through the transfer and keeps the moment in its settings file.
#include <cstdint>
#include <string>

// The longest hold-off a server can impose: a day. A longer or broken value never silences the
// agent for good.
constexpr int64_t RetryAfterCapSeconds = 86400;

// The answer's status asks the client to wait (429 or 503).
bool IsBusyStatus(uint32_t status);

// An HTTP date in any of the three forms HTTP allows ('Sun, 06 Nov 1994 08:49:37 GMT',
// 'Sunday, 06-Nov-94 08:49:37 GMT', 'Sun Nov  6 08:49:37 1994') as seconds since 1970 (UTC).
bool ParseHttpDate(const std::string& text, int64_t& unixSeconds);

// The seconds to wait that `retryAfter` asks for, within 0..RetryAfterCapSeconds; -1 when it is
// missing or unreadable. A date is counted from the answer's own Date header (`serverDate`) when
// that is readable, so that a client clock that is off does not matter, else from `nowUnix`.
int64_t RetryAfterSeconds(const std::string& retryAfter, const std::string& serverDate, int64_t nowUnix);
