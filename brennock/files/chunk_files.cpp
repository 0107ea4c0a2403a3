// SPDX-License-Identifier: MIT
#include "chunk_files.h"

#include <cstdio>

#include "text_format.h"

namespace brennock {

std::string chunkFileStem(const GameLayout* layout, int chunk) {
    const std::string name = layout != nullptr ? layout->nameOf(chunk) : "";
    if (name.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "chunk_%03d", chunk);
        return text;
    }
    const Section section = layout->sectionOf(chunk);
    return lowerCase(section == Section::Music ? name : sectionPrefix(section) + "_" + name);
}

std::string rawChunkExtension(const GameLayout* layout, int chunk) {
    if (layout == nullptr || layout->nameOf(chunk).empty()) return ".bin";
    switch (layout->sectionOf(chunk)) {
        case Section::PcSpeaker: return ".pcs";
        case Section::AdLib: return ".adl";
        case Section::Music: return ".imf";
        default: return ".bin";
    }
}

}  // namespace brennock
