// SPDX-License-Identifier: MIT
#include "sound_device.h"

#include <algorithm>
#include <chrono>

#include "failures.h"
#include "module_loading.h"

namespace brennock {

namespace {

const BrennockDeviceModule& deviceModule() {
    static const BrennockDeviceModule& calls =
        loadModule<BrennockDeviceModule>({"the sound device module", BRENNOCK_DEVICE_MODULE, "brennockDeviceModule"},
                                         BrennockDeviceAbi);
    return calls;
}

void fillFrom(void* context, int16_t* samples, size_t count) noexcept {
    static_cast<SampleQueue*>(context)->take(samples, count);
}

}  // namespace

SampleQueue::SampleQueue(size_t capacity) : ring_(capacity) {}

size_t SampleQueue::push(const int16_t* samples, size_t count) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopped_) return 0;
    const size_t now = std::min(count, ring_.size() - held());
    for (size_t i = 0; i < now; ++i) ring_[(written_ + i) % ring_.size()] = samples[i];
    written_ += now;
    if (now > 0) changed_.notify_all();
    return now;
}

void SampleQueue::finish() {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
    changed_.notify_all();
}

void SampleQueue::setPaused(bool paused) {
    std::lock_guard<std::mutex> hold(lock_);
    paused_ = paused;
    changed_.notify_all();
}

void SampleQueue::stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    changed_.notify_all();
}

bool SampleQueue::waitUntilTaken(int milliseconds) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return held() == 0 || stopped_; });
}

void SampleQueue::waitForRoom(int milliseconds) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                      [this] { return held() < ring_.size() || stopped_; });
}

uint64_t SampleQueue::taken() const {
    std::lock_guard<std::mutex> hold(lock_);
    return read_;
}

void SampleQueue::take(int16_t* samples, size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    // The player renders far faster than the device plays, so a wait here is the
    // first block's, or a busy machine's: a gap would be heard, and a late buffer is
    // no worse. A buffer larger than the queue is filled as the player refills it.
    size_t given = 0;
    while (given < count) {
        changed_.wait(hold, [&] { return held() > 0 || finished_ || paused_ || stopped_; });
        if (paused_ || stopped_ || held() == 0) break;
        const size_t now = std::min(count - given, held());
        for (size_t i = 0; i < now; ++i) samples[given + i] = ring_[(read_ + i) % ring_.size()];
        read_ += now;
        given += now;
        changed_.notify_all();
    }
    std::fill(samples + given, samples + count, int16_t{0});
}

SoundDevice::SoundDevice(uint32_t sampleRate, SampleQueue& queue)
    : queue_(queue), calls_(deviceModule()), device_(nullptr) {
    device_ = calls_.openDevice(sampleRate, fillFrom, &queue);
    if (device_ == nullptr) {
        const char* why = calls_.deviceError();
        throw Failure(std::string("cannot play: there is no sound device to play on (") +
                      (why != nullptr && *why != '\0' ? why : "no reason given") +
                      "); 'brennock render' writes a WAV file instead");
    }
}

// The device's thread may be waiting for samples that will now never come.
SoundDevice::~SoundDevice() {
    queue_.stop();
    calls_.closeDevice(device_);
}

std::string SoundDevice::driver() const { return calls_.deviceDriver(device_); }

uint32_t SoundDevice::bufferSamples() const { return calls_.deviceBufferSamples(device_); }

}  // namespace brennock
