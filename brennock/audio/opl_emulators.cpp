// SPDX-License-Identifier: MIT
#include "opl_emulators.h"

#include "audio_libraries.h"
#include "failures.h"

namespace brennock {

namespace {

// An emulator of the module, through its handle.
class ModuleChip : public OplChip {
public:
    ModuleChip(const BrennockAudioModule& calls, BrennockOplChip* chip) : calls_(calls), chip_(chip) {}
    ~ModuleChip() override { calls_.closeChip(chip_); }
    ModuleChip(const ModuleChip&) = delete;
    ModuleChip& operator=(const ModuleChip&) = delete;

    void write(uint8_t reg, uint8_t value) override { calls_.writeChip(chip_, reg, value); }
    void generate(int16_t* samples, size_t count) override { calls_.generateChip(chip_, samples, count); }

private:
    const BrennockAudioModule& calls_;
    BrennockOplChip* chip_;
};

}  // namespace

const char* const EmulatorNames = "nuked, dosbox, mame, ken";

std::unique_ptr<OplChip> makeEmulator(const std::string& name, uint32_t sampleRate, const std::string& command) {
    if (name != "nuked" && name != "dosbox" && name != "mame" && name != "ken")
        throw UsageError(command + ": unknown emulator '" + name + "' (the emulators are " + EmulatorNames + ")");
    const BrennockAudioModule& calls = audioModule();
    BrennockOplChip* chip = calls.openChip(name.c_str(), sampleRate);
    if (chip == nullptr) throw Failure("the audio module cannot start the emulator '" + name + "'");
    return std::make_unique<ModuleChip>(calls, chip);
}
std::string emulatorDescription(const std::string& name) {
    if (name == "nuked") return "Nuked OPL3";
    if (name == "dosbox") return "DOSBox's Woody OPL";
    if (name == "mame") return "MAME's FM OPL";
    if (name == "ken") return "Ken Silverman's ADLIBEMU";
    return name;
}

}  // namespace brennock
