// SPDX-License-Identifier: MIT
// The names and AdPlug 2.3.3's classes behind them:
//   nuked   CNemuopl  Nuked OPL3 1.7.4, the cycle-accurate one; it always gives
//                     stereo, of which the left channel is taken (an OPL2's writes
//                     reach both alike)
//   dosbox  CWemuopl  Woody's OPL, the emulator of DOSBox's older releases
//   mame    CEmuopl   MAME's FM OPL (Tatsuyuki Satoh's), as an OPL2
//   ken     CKemuopl  Ken Silverman's ADLIBEMU; it keeps one chip for the process
#include "opl_emulators.h"

#include <adplug/emuopl.h>
#include <adplug/kemuopl.h>
#include <adplug/nemuopl.h>
#include <adplug/wemuopl.h>

#include <vector>

#include "failures.h"

namespace brennock {

const char* const EmulatorNames = "nuked, dosbox, mame, ken";

namespace {

constexpr size_t BlockSamples = 512;  // the most an emulator is asked for at once

class AdPlugChip : public OplChip {
public:
    AdPlugChip(std::unique_ptr<Copl> chip, int channels) : chip_(std::move(chip)), channels_(channels) {}

    void write(uint8_t reg, uint8_t value) override { chip_->write(reg, value); }

    void generate(int16_t* samples, size_t count) override {
        std::vector<short> block(BlockSamples * static_cast<size_t>(channels_));
        while (count > 0) {
            const size_t now = count < BlockSamples ? count : BlockSamples;
            chip_->update(block.data(), static_cast<int>(now));
            for (size_t i = 0; i < now; ++i) samples[i] = block[i * static_cast<size_t>(channels_)];
            samples += now;
            count -= now;
        }
    }

private:
    std::unique_ptr<Copl> chip_;
    int channels_;
};

}  // namespace

std::unique_ptr<OplChip> makeEmulator(const std::string& name, uint32_t sampleRate, const std::string& command) {
    const int rate = static_cast<int>(sampleRate);
    if (name == "nuked") return std::make_unique<AdPlugChip>(std::make_unique<CNemuopl>(rate), 2);
    if (name == "dosbox") return std::make_unique<AdPlugChip>(std::make_unique<CWemuopl>(rate, true, false), 1);
    if (name == "mame") {
        auto chip = std::make_unique<CEmuopl>(rate, true, false);
        chip->settype(Copl::TYPE_OPL2);
        return std::make_unique<AdPlugChip>(std::move(chip), 1);
    }
    if (name == "ken") return std::make_unique<AdPlugChip>(std::make_unique<CKemuopl>(rate, true, false), 1);
    throw UsageError(command + ": unknown emulator '" + name + "' (the emulators are " + EmulatorNames + ")");
}

std::string emulatorDescription(const std::string& name) {
    if (name == "nuked") return "Nuked OPL3";
    if (name == "dosbox") return "DOSBox's Woody OPL";
    if (name == "mame") return "MAME's FM OPL";
    if (name == "ken") return "Ken Silverman's ADLIBEMU";
    return name;
}

}  // namespace brennock
