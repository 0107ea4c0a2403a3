// SPDX-License-Identifier: MIT
#include "chunk_files.h"

#include <cstdio>

#include "byte_files.h"
#include "failures.h"
#include "output_guard.h"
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

void checkOutput(const std::string& output, const std::vector<std::string>& inputs, bool force) {
    refuseOverwriting(output, inputs);
    if (!force && fileExists(output)) throw Failure(output + " exists; give --force to write over it");
}

}  // namespace brennock
