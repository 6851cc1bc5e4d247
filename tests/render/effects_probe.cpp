// Box blurs and blend modes computed by the renderer, for
// effects_reference.py to compare with its own numpy reading of them.
//
// Standard input, whitespace-separated; each request answered on one line
// of standard output, integers separated by spaces:
//   blur W H CHANNELS BOXX BOXY PASSES, then W * H * CHANNELS bytes:
//     the blurred bytes;
//   blend MODE N, then N pairs of pixels BELOW TOP (0xAARRGGBB as decimal,
//     premultiplied): N blended pixels.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "modules/render/blend.h"
#include "modules/render/filters.h"

int main() {
    std::string what;
    while (std::cin >> what) {
        if (what == "blur") {
            int w, h, c, passes;
            double bx, by;
            if (!(std::cin >> w >> h >> c >> bx >> by >> passes) || w <= 0 || h <= 0 || (c != 1 && c != 4)) return 1;
            std::vector<uint8_t> data(size_t(w) * size_t(h) * size_t(c));
            for (uint8_t& v : data) {
                int x;
                if (!(std::cin >> x)) return 1;
                v = uint8_t(x);
            }
            tagwright::render::BoxBlur(data.data(), w, h, c, bx, by, passes);
            for (size_t i = 0; i < data.size(); ++i) std::cout << (i ? " " : "") << int(data[i]);
        } else if (what == "blend") {
            int mode, n;
            if (!(std::cin >> mode >> n)) return 1;
            for (int i = 0; i < n; ++i) {
                uint32_t d, s;
                if (!(std::cin >> d >> s)) return 1;
                auto px = [](uint32_t v) { return Rgba{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
                const Rgba r = tagwright::render::Blend(px(d), px(s), mode);
                std::cout << (i ? " " : "") << (uint32_t(r.a) << 24 | uint32_t(r.r) << 16 | uint32_t(r.g) << 8 | r.b);
            }
        } else {
            return 1;
        }
        std::cout << "\n";
    }
    return 0;
}
