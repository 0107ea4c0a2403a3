// SPDX-License-Identifier: MIT
// The sound device brennock plays on, through the sound device module
// (device_module.h, loaded the first time a device is opened). The device pulls its
// samples on its own thread; the player pushes them into a bounded queue between the
// two, so that the player's thread stays free for the keys and the status line. The
// device waits for samples rather than play a gap: what it plays is exactly what was
// pushed (the tests compare it with a render, sample for sample), with silence only
// while paused and after the end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device_module.h"

namespace brennock {

// The queue between a player and a device: a ring of samples under one lock.
class SampleQueue {
public:
    explicit SampleQueue(size_t capacity);
    // The player's side. push takes what fits now (0 when the queue is full or the
    // device is stopped); finish says no more will come.
    size_t push(const int16_t* samples, size_t count);
    void finish();
    void setPaused(bool paused);
    // Waits until the device has taken every sample, or for a while, whichever is first;
    // true when none is left.
    bool waitUntilTaken(int milliseconds);
    // Waits until there is room, or for a while.
    void waitForRoom(int milliseconds);
    // From now on the device takes nothing: silence, and no wait.
    void stop();
    uint64_t taken() const;

    // The device's side: count samples, waiting for them while the player owes them;
    // silence while paused, stopped or after the end.
    void take(int16_t* samples, size_t count);

private:
    size_t held() const { return written_ - read_; }
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int16_t> ring_;
    uint64_t written_ = 0;
    uint64_t read_ = 0;
    bool finished_ = false;
    bool paused_ = false;
    bool stopped_ = false;
};

// An open sound device, closed when it goes (RAII).
class SoundDevice {
public:
    // The device takes its samples from queue, which outlives it. Throws Failure
    // ("cannot play: ...") when there is no device or it cannot be opened, or the
    // module cannot be loaded.
    SoundDevice(uint32_t sampleRate, SampleQueue& queue);
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    std::string driver() const;
    // Samples of the device's own buffer, played after they are taken.
    uint32_t bufferSamples() const;

private:
    SampleQueue& queue_;
    const BrennockDeviceModule& calls_;
    BrennockSoundDevice* device_;
};

}  // namespace brennock
