// SPDX-License-Identifier: MIT
// The seam between brennock and its sound device module, brennock-device.so (SDL2's
// audio output), in C for the reasons audio_module.h gives, and loaded as that module
// is (module_loading.h), only by the command that plays: no other command needs the
// library or a sound server. The table's first member, abi, keeps its place and type
// in every ABI; BrennockDeviceAbi changes with any change to the table, to what a call
// takes or gives, or to what a handle stands for.
//
// The device pulls its samples: the module calls fill from the library's own audio
// thread whenever the device wants more, from the open until the close, and fill must
// give exactly count samples (silence where it has none). No call throws.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { BrennockDeviceAbi = 1 };

typedef struct BrennockSoundDevice BrennockSoundDevice;

typedef void (*BrennockFill)(void* context, int16_t* samples, size_t count);

typedef struct BrennockDeviceModule {
    uint32_t abi;  // BrennockDeviceAbi of the module's build
    // The version of brennock the module was built with.
    const char* version;
    // The system's default output, 16-bit mono at sampleRate (the library converts to
    // what the device takes), running: fill is called from now on. NULL when there is
    // none or it cannot be opened; deviceError then tells why.
    BrennockSoundDevice* (*openDevice)(uint32_t sampleRate, BrennockFill fill, void* context);
    // The library's driver in use ("pulseaudio", "alsa", "disk"), and the samples of
    // the device's buffer, which is played after fill has given it.
    const char* (*deviceDriver)(BrennockSoundDevice* device);
    uint32_t (*deviceBufferSamples)(BrennockSoundDevice* device);
    // Stops the calls to fill, waiting for one under way, and ends the handle.
    void (*closeDevice)(BrennockSoundDevice* device);
    // Why the last open failed.
    const char* (*deviceError)(void);
} BrennockDeviceModule;

// The module's one symbol.
__attribute__((visibility("default"))) const BrennockDeviceModule* brennockDeviceModule(void);

#ifdef __cplusplus
}
#endif
