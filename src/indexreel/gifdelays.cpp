// Frame rate and repetitions that represent a GIF's delays.
#include "gifdelays.h"

#include <numeric>

namespace {

constexpr uint32_t kMaxFrames = 65535;
constexpr uint32_t kSlowestUnit = 25600;  // hundredths per frame at the rate 1/256

uint32_t BrowserDelay(uint16_t d) { return d <= 1 ? 10 : d; }

}  // namespace

DelayPlan PlanDelays(const std::vector<uint16_t>& delays) {
    uint32_t g = 0;
    uint64_t total = 0;
    for (uint16_t d : delays) {
        // gcd(0, d) is d, so the first delay sets g, which stays 0 only for an empty list.
        g = std::gcd(g, BrowserDelay(d));
        total += BrowserDelay(d);
    }
    if (g == 0) g = 10;
    uint32_t unit = 1;
    // Ascending k makes unit fall through g's divisors, so the first match is the largest: 30
    // fails both tests, then k = 2 gives 15, a rate of 1706. It ends at unit 1 at the latest.
    for (uint32_t k = 1; k <= g; k++) {
        if (g % k) continue;
        unit = g / k;
        if (unit <= 25 || kSlowestUnit % unit == 0) break;
    }
    DelayPlan plan;
    if (total / unit > kMaxFrames) {
        // Coarser frames, each delay rounded to whole frames.
        for (unit = uint32_t((total + kMaxFrames - 1) / kMaxFrames); unit < kSlowestUnit; unit++) {
            // Rounding up and the one-frame minimum can push the sum past total / unit, so each
            // unit is recounted.
            uint64_t sum = 0;
            for (uint16_t d : delays) sum += std::max<uint32_t>(1, (BrowserDelay(d) + unit / 2) / unit);
            if (sum <= kMaxFrames) break;
        }
        for (uint16_t d : delays) plan.frames.push_back(std::max<uint32_t>(1, (BrowserDelay(d) + unit / 2) / unit));
    } else {
        // Exact, since unit divides g and g every delay.
        for (uint16_t d : delays) plan.frames.push_back(BrowserDelay(d) / unit);
    }
    plan.rate = uint16_t(kSlowestUnit / unit);
    return plan;
}
