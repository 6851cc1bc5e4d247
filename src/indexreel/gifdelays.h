// Keeping a GIF's own timing (-d): one movie frame rate for all images and
// the number of frames each image lasts.
#pragma once

#include <cstdint>
#include <vector>

struct DelayPlan {
    uint16_t rate;                // frames per second in 8.8, 1..25600
    std::vector<uint32_t> frames;  // per image, 1 or more; their sum is at most 65535
};

// Delays in hundredths of a second, as the graphic control extensions give
// them; 0 and 1 are taken as 10, as browsers take them.
//
// The movie frame lasts u hundredths, u the largest divisor of the delays'
// greatest common divisor that divides 25600 (so that the 8.8 rate 25600 / u
// is exact) or is at most 25 (so that the truncated rate is within 0.1% of
// 100 / u); each image lasts delay / u frames. When that makes more than
// 65535 frames in all (the header's frame count is 16 bits), u grows to the
// smallest value that fits, up to 25600 (the slowest 8.8 rate, 1/256), and
// each image lasts its delay / u rounded, at least one frame.
DelayPlan PlanDelays(const std::vector<uint16_t>& delays);
