// SPDX-License-Identifier: MIT
// brennock-audio.so, the module that holds the audio libraries, behind the C calls of
// audio_module.h: each handle is a struct of this file, and no exception leaves a call.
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

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "audio_module.h"

struct BrennockOplChip {
    std::unique_ptr<Copl> chip;
    int channels;              // of what the emulator gives; the left one is taken
    std::vector<short> block;  // BlockSamples of each channel
};

struct BrennockWavFile {
    SNDFILE* sound;
};

namespace {

constexpr size_t BlockSamples = 512;  // the most an emulator is asked for at once

std::unique_ptr<Copl> emulatorOf(const char* name, int rate, int* channels) {
    *channels = 1;
    if (std::strcmp(name, "nuked") == 0) {
        *channels = 2;
        return std::make_unique<CNemuopl>(rate);
    }
    if (std::strcmp(name, "dosbox") == 0) return std::make_unique<CWemuopl>(rate, true, false);
    if (std::strcmp(name, "mame") == 0) {
        auto chip = std::make_unique<CEmuopl>(rate, true, false);
        chip->settype(Copl::TYPE_OPL2);
        return chip;
    }
    if (std::strcmp(name, "ken") == 0) return std::make_unique<CKemuopl>(rate, true, false);
    return nullptr;
}

BrennockOplChip* openChip(const char* name, uint32_t sampleRate) noexcept {
    try {
        int channels = 1;
        std::unique_ptr<Copl> emulator = emulatorOf(name, static_cast<int>(sampleRate), &channels);
        if (!emulator) return nullptr;
        std::vector<short> block(BlockSamples * static_cast<size_t>(channels));
        return new BrennockOplChip{std::move(emulator), channels, std::move(block)};
    } catch (...) {
        return nullptr;
    }
}

void writeChip(BrennockOplChip* chip, uint8_t reg, uint8_t value) noexcept { chip->chip->write(reg, value); }

void generateChip(BrennockOplChip* chip, int16_t* samples, size_t count) noexcept {
    const auto channels = static_cast<size_t>(chip->channels);
    while (count > 0) {
        const size_t now = count < BlockSamples ? count : BlockSamples;
        chip->chip->update(chip->block.data(), static_cast<int>(now));
        for (size_t i = 0; i < now; ++i) samples[i] = chip->block[i * channels];
        samples += now;
        count -= now;
    }
}

void closeChip(BrennockOplChip* chip) noexcept { delete chip; }

BrennockWavFile* openWav(int descriptor, uint32_t sampleRate) noexcept {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (sound == nullptr) return nullptr;
    auto* file = new (std::nothrow) BrennockWavFile{sound};
    if (file == nullptr) static_cast<void>(sf_close(sound));
    return file;
}

int64_t writeWav(BrennockWavFile* file, const int16_t* samples, int64_t count) noexcept {
    return sf_write_short(file->sound, samples, static_cast<sf_count_t>(count));
}

int closeWav(BrennockWavFile* file) noexcept {
    const int result = sf_close(file->sound);
    const int error = errno;  // the close's reason, whatever the freeing does
    delete file;
    errno = error;
    return result;
}

const char* wavError(BrennockWavFile* file) noexcept { return sf_strerror(file == nullptr ? nullptr : file->sound); }

const BrennockAudioModule Calls{BrennockAudioAbi, BRENNOCK_VERSION, openChip, writeChip, generateChip,
                                closeChip,        openWav,          writeWav, closeWav,  wavError};

}  // namespace

extern "C" const BrennockAudioModule* brennockAudioModule(void) { return &Calls; }
