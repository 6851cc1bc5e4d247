// Filter lists over arbitrary bytes; each list read is drawn on a small
// layer patterned from the same bytes, so that hostile sizes, counts and
// floats reach the filters too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tagwright/modules/filters.h>

#include "modules/render/filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SwfFilterList list;
    const int used = swf_ReadFilterList(data, size, &list);
    if (used < 0 && list.count != 0) __builtin_trap();
    if (used > int(size)) __builtin_trap();
    if (used >= 0) {
        constexpr int kWidth = 24, kHeight = 16;
        std::vector<Rgba> layer(kWidth * kHeight, Rgba{0, 0, 0, 0});
        for (size_t i = 0; i < size && i < layer.size(); ++i) {
            const uint8_t a = data[i];
            layer[i + kWidth * 4 < layer.size() ? i + kWidth * 4 : i] = Rgba{a, uint8_t(a / 2), a, uint8_t(a / 3)};
        }
        uint64_t budget = uint64_t(1) << 20;
        tagwright::render::FilterLayer(list, {1.5, 0.75}, layer.data(), kWidth, kHeight, budget);
    }
    swf_ReleaseFilterList(&list);
    return 0;
}
