// SPDX-License-Identifier: MIT
// WAV (RIFF) as written here: a "RIFF" chunk of type "WAVE" holding a "fmt " chunk
// (PCM, 1 channel, the sample rate, 16 bits) and a "data" chunk of little-endian
// signed 16-bit samples. libsndfile (in the audio module, audio_module.h) writes
// the header and fills in the two sizes when the file is closed, so the file needs no
// length up front.
#include "wav_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "audio_libraries.h"
#include "failures.h"

namespace brennock {

namespace {

// libsndfile's header of a 16-bit mono PCM WAV: RIFF, fmt and data chunk heads.
constexpr uint64_t WavHeaderSize = 44;

// libsndfile words a failed write of its own ("System error"); the system's reason is
// what the user can act on (a full disk, a file size limit), so it comes first.
std::string writeError(const std::string& path, int error, BrennockWavFile* sound) {
    return "cannot write " + path + ": " + (error != 0 ? std::strerror(error) : audioModule().wavError(sound));
}

}  // namespace

WavOutput::WavOutput(const std::string& path, uint32_t sampleRate) : file_(path), sound_(nullptr), samples_(0) {
    errno = 0;
    sound_ = audioModule().openWav(file_.fd(), sampleRate);
    if (sound_ == nullptr && errno == ESPIPE)
        throw Failure("cannot write " + path +
                      ": a WAV file's sizes are written after its samples, and this device cannot go back to them");
    if (sound_ == nullptr) throw Failure(writeError(path, errno, nullptr));
}

WavOutput::~WavOutput() {
    if (sound_ != nullptr) audioModule().closeWav(sound_);
}

void WavOutput::write(const int16_t* samples, size_t count) {
    errno = 0;
    if (audioModule().writeWav(sound_, samples, static_cast<int64_t>(count)) != static_cast<int64_t>(count))
        throw Failure(writeError(file_.path(), errno, sound_));
    samples_ += count;
}

uint64_t WavOutput::commit() {
    BrennockWavFile* sound = sound_;
    sound_ = nullptr;
    errno = 0;
    if (audioModule().closeWav(sound) != 0) throw Failure(writeError(file_.path(), errno, nullptr));
    // A device keeps no size to read back: what went into it is the header and the samples.
    uint64_t size = WavHeaderSize + samples_ * sizeof(int16_t);
    struct stat status {};
    if (!file_.inPlace()) {
        if (fstat(file_.fd(), &status) != 0) throw Failure(writeError(file_.path(), errno, nullptr));
        size = static_cast<uint64_t>(status.st_size);
    }
    file_.commit();
    return size;
}

}  // namespace brennock
