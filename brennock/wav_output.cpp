// SPDX-License-Identifier: MIT
// WAV (RIFF) as written here: a "RIFF" chunk of type "WAVE" holding a "fmt " chunk
// (PCM, 1 channel, the sample rate, 16 bits) and a "data" chunk of little-endian
// signed 16-bit samples. libsndfile writes the header and fills in the two sizes
// when the file is closed, so the file needs no length up front.
#include "wav_output.h"

#include <sndfile.h>
#include <sys/stat.h>

#include "failures.h"

namespace brennock {

WavOutput::WavOutput(const std::string& path, uint32_t sampleRate) : file_(path), sound_(nullptr) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    sound_ = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE);
    if (sound_ == nullptr) throw Failure("cannot write " + path + ": " + sf_strerror(nullptr));
}

WavOutput::~WavOutput() {
    if (sound_ != nullptr) sf_close(sound_);
}

void WavOutput::write(const int16_t* samples, size_t count) {
    if (sf_write_short(sound_, samples, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
        throw Failure("cannot write " + file_.path() + ": " + sf_strerror(sound_));
}

uint64_t WavOutput::commit() {
    SNDFILE* sound = sound_;
    sound_ = nullptr;
    if (sf_close(sound) != 0) throw Failure("cannot write " + file_.path() + ": " + sf_strerror(nullptr));
    struct stat status {};
    if (fstat(file_.fd(), &status) != 0) throw Failure("cannot write " + file_.path());
    file_.commit();
    return static_cast<uint64_t>(status.st_size);
}

}  // namespace brennock
