// SPDX-License-Identifier: MIT
#include "picture_checks.h"

#include <png.h>

#include <set>
#include <vector>

#include "program_runner.h"
#include "test_support.h"

namespace brennocktest {

// Turns an SVG into a PNG with an outside program, reads the PNG back as RGB and measures how much
// of it is drawn and in how many colours. Each step that fails returns early with problem set and
// the measures still 0, so callers must look at problem first.
RenderedPicture renderPicture(const std::string& svgPath, const std::string& pngPath) {
    RenderedPicture picture{"", 0, 0, 0, 0};
    if (testsupport::runProgram("/bin/sh", {"-c", "command -v rsvg-convert"}, "/").status != 0) {
        picture.problem = "rsvg-convert is not installed (Debian package librsvg2-bin)";
        return picture;
    }
    // After -c and its script, sh takes the next arguments as $0 and $1: the SVG and the PNG.
    // Quoted, they may hold spaces.
    const testsupport::ProgramRun run =
        testsupport::runProgram("/bin/sh", {"-c", "exec rsvg-convert -o \"$1\" \"$0\" 2>&1", svgPath, pngPath}, "/");
    if (run.status != 0) {
        picture.problem = "rsvg-convert failed: " + run.output;
        return picture;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, pngPath.c_str())) {
        picture.problem = std::string("libpng cannot read the PNG: ") + image.message;
        return picture;
    }
    // The format must be set before PNG_IMAGE_SIZE, which counts the buffer's bytes from it: 3 a
    // pixel, with no padding between rows.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        picture.problem = std::string("libpng cannot read the PNG: ") + image.message;
        return picture;
    }
    picture.width = image.width;
    picture.height = image.height;
    uint64_t drawn = 0;
    std::set<uint32_t> colours;
    for (size_t at = 0; at + 2 < pixels.size(); at += 3) {
        const uint32_t colour = uint32_t{pixels[at]} << 16 | uint32_t{pixels[at + 1]} << 8 | pixels[at + 2];
        if (colour != 0xFFFFFF) ++drawn;
        if (colours.size() < 64) colours.insert(colour);
    }
    picture.drawnShare = static_cast<double>(drawn) / static_cast<double>(pixels.size() / 3);
    picture.colours = colours.size();
    return picture;
}

}  // namespace brennocktest
