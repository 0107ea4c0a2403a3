// SPDX-License-Identifier: MIT
// WAV (RIFF) as written here: a "RIFF" chunk of type "WAVE" holding a "fmt " chunk
// (PCM, 1 channel, the sample rate, 16 bits) and a "data" chunk of little-endian
// signed 16-bit samples. libsndfile (in the audio module, audio_libraries.h) writes
// the header and fills in the two sizes when the file is closed, so the file needs no
// length up front.
#include "wav_output.h"

#include <sys/stat.h>

#include "audio_libraries.h"
#include "failures.h"

namespace brennock {

WavOutput::WavOutput(const std::string& path, uint32_t sampleRate) : file_(path), sound_(nullptr) {
    sound_ = audioLibraries().openWav(file_.fd(), sampleRate);
    if (sound_ == nullptr) throw Failure("cannot write " + path + ": " + audioLibraries().wavError(nullptr));
}

WavOutput::~WavOutput() {
    if (sound_ != nullptr) audioLibraries().closeWav(sound_);
}

void WavOutput::write(const int16_t* samples, size_t count) {
    if (audioLibraries().writeWav(sound_, samples, static_cast<int64_t>(count)) != static_cast<int64_t>(count))
        throw Failure("cannot write " + file_.path() + ": " + audioLibraries().wavError(sound_));
}

uint64_t WavOutput::commit() {
    SNDFILE* sound = sound_;
    sound_ = nullptr;
    if (audioLibraries().closeWav(sound) != 0)
        throw Failure("cannot write " + file_.path() + ": " + audioLibraries().wavError(nullptr));
    struct stat status {};
    if (fstat(file_.fd(), &status) != 0) throw Failure("cannot write " + file_.path());
    file_.commit();
    return static_cast<uint64_t>(status.st_size);
}

}  // namespace brennock
