// SPDX-License-Identifier: MIT
// An SVG picture rendered the way a viewer would, by rsvg-convert (Debian package
// librsvg2-bin), and the PNG it gives looked at through libpng.
#pragma once

#include <cstdint>
#include <string>

namespace brennocktest {

struct RenderedPicture {
    std::string problem;  // why there is no picture (rsvg-convert missing or failing); empty when there is one
    uint32_t width;
    uint32_t height;
    double drawnShare;  // the share of pixels that are not the background's white
    size_t colours;     // distinct colours, up to 64
};

// Renders svgPath into pngPath.
RenderedPicture renderPicture(const std::string& svgPath, const std::string& pngPath);

}  // namespace brennocktest
