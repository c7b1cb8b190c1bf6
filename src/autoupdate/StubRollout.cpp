/*
 * Turns the text of settings keys and 64 random bits into a rollout percent, a bucket, a hold
 * decision and a spread delay. These are pure functions with no shared state.
 */
#include "autoupdate/StubRollout.h"

#include "util/Utils.h"

namespace {

// The decimal value of `text` when it lies in [low, high]; false for anything else.
bool NumberWithin(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    return TryParseInt64(text, value) && value >= low && value <= high;
}

}  // namespace

int32_t RolloutPercentValue(const std::string& text)
{
    int64_t value = 0;
    return NumberWithin(text, 0, 100, value) ? static_cast<int32_t>(value) : 100;
}

bool StoredRolloutBucket(const std::string& text, int32_t& bucket)
{
    int64_t value = 0;
    if (!NumberWithin(text, 0, 99, value))
        return false;
    bucket = static_cast<int32_t>(value);
    return true;
}

int32_t RolloutBucketFromRandom(uint64_t random)
{
    // For example, random 12345 gives bucket 45.
    return static_cast<int32_t>(random % 100);
}

bool HeldBackByRollout(int32_t percent, int32_t bucket, bool requestedCheck)
{
    // With bucket 30, percent 30 holds the check back and percent 31 offers it. Percent 0 holds
    // back every automatic check.
    return !requestedCheck && bucket >= percent;
}

int64_t ProbeSpreadValue(const std::string& text)
{
    int64_t value = 0;
    if (!TryParseInt64(text, value) || value <= 0)
        return 0;
    return value > ProbeSpreadLimit ? ProbeSpreadLimit : value;
}

int64_t SpreadDelayFromRandom(int64_t spread, uint64_t random)
{
    if (spread <= 0)
        return 0;
    // The +1 includes `spread` itself: spread 10 gives random % 11, which is 0 to 10.
    return static_cast<int64_t>(random % (static_cast<uint64_t>(spread) + 1));
}
