#pragma once
// Spreading a publication and its checks over a large installed base, as plain functions: the
// staged rollout (a publication offered to a share of the installations first) and the spread of
// the first automatic check after an agent starts (so that a fleet started together does not
// ask the server in the same second). StubGlob reads and writes the keys, StubAU acts.
#include <cstdint>
#include <string>

// --- staged rollout ------------------------------------------------------------------------------
// The share of installations a publication is offered to, from the INFO "RolloutPercent": a
// decimal 0 to 100. Missing, not a number or outside 0-100: 100 (everyone), the behaviour of an
// INFO file that never heard of a rollout.
int32_t RolloutPercentValue(const std::string& text);
// The installation's bucket as the .original "RolloutBucket" holds it: true with `bucket` set for
// a decimal 0 to 99; false for a missing, non-numeric or out-of-range value, which is drawn anew.
bool StoredRolloutBucket(const std::string& text, int32_t& bucket);
// A bucket 0 to 99 drawn from 64 random bits (the remainder's bias is below 1 in 10^17).
int32_t RolloutBucketFromRandom(uint64_t random);
// An automatic check offers the publication to buckets below the percent only; a check the user
// asked for ignores the rollout.
bool HeldBackByRollout(int32_t percent, int32_t bucket, bool requestedCheck);

// --- spread of the first check -------------------------------------------------------------------
// The most a first check may be spread over: a day. A larger "ProbeSpreadSeconds" counts as this.
constexpr int64_t ProbeSpreadLimit = 86400;
// The .original "ProbeSpreadSeconds": a decimal number of seconds; missing, not a number, 0 or
// below: 0 (no spread); above a day: a day.
int64_t ProbeSpreadValue(const std::string& text);
// The delay of this agent process's first automatic check: 0 to `spread` seconds (both ends
// included), from 64 random bits.
int64_t SpreadDelayFromRandom(int64_t spread, uint64_t random);

// The hold of the first automatic check of an agent process: the ticks at which checks would
// first be considered are passed over until `delay` of them went by. A forced or requested check
// is never held, and after it there is no first check left to spread.
class FirstCheckSpread {
public:
    void Start(int64_t delay) { left_ = delay > 0 ? delay : 0; }
    // Called at each tick at which a check could run; true: this tick is passed over.
    bool Holds(bool forcedOrRequested)
    {
        if (forcedOrRequested)
            left_ = 0;
        if (left_ == 0)
            return false;
        --left_;
        return true;
    }
    int64_t Left() const { return left_; }

private:
    int64_t left_ = 0;
};
