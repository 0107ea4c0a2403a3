// SPDX-License-Identifier: MIT
// brennock-device.so, the module that holds SDL2's audio output, behind the C calls of
// device_module.h. SDL is started for its audio alone and without its own signal
// handlers, so that a stop signal stays brennock's (pairstore/interruption.h); its
// audio thread blocks the stop signals, which therefore reach brennock's own thread.
// SDL_AUDIODRIVER chooses the driver as it always does for SDL: "disk" writes the raw
// samples to SDL_DISKAUDIOFILE, "dummy" throws them away.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "device_module.h"

struct BrennockSoundDevice {
    SDL_AudioDeviceID id;
    SDL_AudioSpec obtained;  // the format SDL opened the device with
    BrennockFill fill;
    void* context;
};

namespace {

// The device's buffer: about 20 ms at the chip's rate, short enough for Space to
// pause at once, long enough for a busy machine not to miss one.
constexpr Uint16 BufferSamples = 1024;

void SDLCALL pulled(void* userdata, Uint8* stream, int length) {
    auto* device = static_cast<BrennockSoundDevice*>(userdata);
    device->fill(device->context, reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 2);
}

void SDLCALL unlogged(void*, int, SDL_LogPriority, const char*) {}

// Standard error, put aside while the drivers are tried: the sound libraries under
// them print their own lines there (ALSA's, a dozen, when there is no card), and
// brennock says in one line what failed, with the reason SDL gives.
class QuietErrors {
public:
    QuietErrors() : saved_(dup(STDERR_FILENO)) {
        const int none = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && none >= 0) quiet_ = dup2(none, STDERR_FILENO) >= 0;
        if (none >= 0) close(none);
    }
    ~QuietErrors() {
        if (quiet_) static_cast<void>(dup2(saved_, STDERR_FILENO));
        if (saved_ >= 0) close(saved_);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    int saved_;
    bool quiet_ = false;
};

BrennockSoundDevice* openDevice(uint32_t sampleRate, BrennockFill fill, void* context) noexcept {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_LogSetOutputFunction(unlogged, nullptr);  // its disk driver's warning that it is the disk driver
    const QuietErrors quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto* device = new (std::nothrow) BrennockSoundDevice{};
    if (device == nullptr) {
        SDL_SetError("out of memory");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    device->fill = fill;
    device->context = context;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(sampleRate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = BufferSamples;
    wanted.callback = pulled;
    wanted.userdata = device;
    device->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &device->obtained, 0);
    if (device->id == 0) {
        delete device;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(device->id, 0);
    return device;
}

const char* deviceDriver(BrennockSoundDevice*) noexcept {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver != nullptr ? driver : "";
}

uint32_t deviceBufferSamples(BrennockSoundDevice* device) noexcept { return device->obtained.samples; }

void closeDevice(BrennockSoundDevice* device) noexcept {
    SDL_CloseAudioDevice(device->id);
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const char* deviceError() noexcept { return SDL_GetError(); }

const BrennockDeviceModule Calls{BrennockDeviceAbi,   BRENNOCK_VERSION, openDevice, deviceDriver,
                                 deviceBufferSamples, closeDevice,      deviceError};

}  // namespace

extern "C" const BrennockDeviceModule* brennockDeviceModule(void) { return &Calls; }
