// SPDX-License-Identifier: MIT
#include "opl_emulators.h"

#include "audio_libraries.h"
#include "failures.h"

namespace brennock {

const char* const EmulatorNames = "nuked, dosbox, mame, ken";

std::unique_ptr<OplChip> makeEmulator(const std::string& name, uint32_t sampleRate, const std::string& command) {
    if (name != "nuked" && name != "dosbox" && name != "mame" && name != "ken")
        throw UsageError(command + ": unknown emulator '" + name + "' (the emulators are " + EmulatorNames + ")");
    std::unique_ptr<OplChip> chip(audioLibraries().makeChip(name.c_str(), sampleRate));
    if (!chip) throw Failure("the audio module has no emulator '" + name + "'");
    return chip;
}
std::string emulatorDescription(const std::string& name) {
    if (name == "nuked") return "Nuked OPL3";
    if (name == "dosbox") return "DOSBox's Woody OPL";
    if (name == "mame") return "MAME's FM OPL";
    if (name == "ken") return "Ken Silverman's ADLIBEMU";
    return name;
}

}  // namespace brennock
