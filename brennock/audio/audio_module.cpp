// SPDX-License-Identifier: MIT
// brennock-audio.so, the module that holds the audio libraries (audio_libraries.h).
// The emulator names and AdPlug 2.3.3's classes behind them:
//   nuked   CNemuopl  Nuked OPL3 1.7.4, the cycle-accurate one; it always gives
//                     stereo, of which the left channel is taken (an OPL2's writes
//                     reach both alike)
//   dosbox  CWemuopl  Woody's OPL, the emulator of DOSBox's older releases
//   mame    CEmuopl   MAME's FM OPL (Tatsuyuki Satoh's), as an OPL2
//   ken     CKemuopl  Ken Silverman's ADLIBEMU; it keeps one chip for the process
#include <adplug/emuopl.h>
#include <adplug/kemuopl.h>
#include <adplug/nemuopl.h>
#include <adplug/wemuopl.h>
#include <sndfile.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "audio_libraries.h"

namespace brennock {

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

OplChip* makeChip(const char* name, uint32_t sampleRate) {
    const int rate = static_cast<int>(sampleRate);
    if (std::strcmp(name, "nuked") == 0) return new AdPlugChip(std::make_unique<CNemuopl>(rate), 2);
    if (std::strcmp(name, "dosbox") == 0) return new AdPlugChip(std::make_unique<CWemuopl>(rate, true, false), 1);
    if (std::strcmp(name, "mame") == 0) {
        auto chip = std::make_unique<CEmuopl>(rate, true, false);
        chip->settype(Copl::TYPE_OPL2);
        return new AdPlugChip(std::move(chip), 1);
    }
    if (std::strcmp(name, "ken") == 0) return new AdPlugChip(std::make_unique<CKemuopl>(rate, true, false), 1);
    return nullptr;
}

SNDFILE* openWav(int descriptor, uint32_t sampleRate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    return sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
}

int64_t writeWav(SNDFILE* sound, const int16_t* samples, int64_t count) {
    return sf_write_short(sound, samples, static_cast<sf_count_t>(count));
}

int closeWav(SNDFILE* sound) { return sf_close(sound); }

const char* wavError(SNDFILE* sound) { return sf_strerror(sound); }

const AudioLibraries Calls{BRENNOCK_VERSION, makeChip, openWav, writeWav, closeWav, wavError};

}  // namespace

}  // namespace brennock

extern "C" const brennock::AudioLibraries* brennockAudioLibraries() { return &brennock::Calls; }
