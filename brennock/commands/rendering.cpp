// SPDX-License-Identifier: MIT
#include "rendering.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "arguments.h"
#include "chunk_references.h"
#include "chunk_source.h"
#include "failures.h"
#include "game_layouts.h"
#include "opl_registers.h"
#include "output_guard.h"
#include "text_format.h"
#include "wav_output.h"

namespace brennock {

const char* const RenderHelp =
    "Usage: brennock render SOURCE [WAV] [OPTIONS]\n"
    "       brennock preview SOURCE [WAV] [OPTIONS]\n"
    "Plays a chunk as the game does into a WAV file (16-bit mono): music at 700\n"
    "register-delay units a second, an AdLib sound on OPL voice 0 at 140 samples a\n"
    "second, both through an OPL emulator; a PC speaker sound as the speaker's square\n"
    "wave. SOURCE is EXT:CHUNK, a chunk of the audio pair audiohed.EXT / audiot.EXT\n"
    "by its number or the game's name (WL6:GETTHEM_MUS, WL6:adlib:HITWALLSND), a\n"
    "chunk file (as kestrum extracts it or tolvane writes it), or a sound text (as\n"
    "'brennock export' writes it). WAV defaults to the name extract gives the chunk\n"
    "with .wav (getthem_mus.wav, adlib_hitwallsnd.wav, chunk_017.wav), or to the\n"
    "file's name with .wav for its extension. Music ends with a second for its notes\n"
    "to ring out. An existing WAV is replaced whole; a character device such as\n"
    "/dev/null is written in place, a link written through, a FIFO refused.\n"
    "\n"
    "  --emulator E      the OPL emulator: nuked (Nuked OPL3, the default), dosbox,\n"
    "                    mame or ken\n"
    "  --sample-rate N   samples a second, 8000 to 192000 (default 49716, the chip's own)\n"
    "  --rate N          music: delay units a second (default 700; 560 and 280 for\n"
    "                    other games), 10 to 100000\n"
    "  --loops N         music: plays it N times, 1 to 100, as the game loops it, the\n"
    "                    chip not reset between (default 1)\n"
    "  --dir D           the pair in directory D (default: the current directory)\n"
    "  --layout L        wolf3d, spear or none, whatever the pair looks like\n"
    "  --help            this text\n";

namespace {

constexpr size_t BlockSamples = 4096;
constexpr uint64_t ProgressAfterSeconds = 10;  // shorter renders take no time worth showing

struct RenderRequest {
    std::string source;
    std::string wav;
    SourcePlace place;
    std::string emulator;
    Playing playing;
    bool musicOptions;
};

uint32_t numberOption(const ParsedArgs& parsed, const std::string& command, const std::string& name, uint32_t fallback,
                      uint32_t least, uint32_t most) {
    auto found = parsed.values.find(name);
    if (found == parsed.values.end()) return fallback;
    int64_t number = 0;
    if (!parseChunkNumber(found->second, number) || number < least || number > most)
        throw UsageError(command + ": " + name + " takes a number from " + std::to_string(least) + " to " +
                         std::to_string(most) + ", not '" + found->second + "'");
    return static_cast<uint32_t>(number);
}

RenderRequest requestOf(const Invocation& invocation) {
    const ParsedArgs& parsed = invocation.parsed;
    const std::string& command = invocation.command;
    RenderRequest request{};
    request.source = parsed.positional[0];
    request.wav = parsed.positional.size() > 1 ? parsed.positional[1] : "";
    request.place = {invocation.dir, invocation.layout, command};
    request.emulator = optionValue(parsed, "--emulator", DefaultEmulator);
    request.playing.sampleRate = numberOption(parsed, command, "--sample-rate", OplSampleRate, 8000, 192000);
    request.playing.musicRate = numberOption(parsed, command, "--rate", MusicRate, 10, 100000);
    request.playing.loops = numberOption(parsed, command, "--loops", 1, 1, 100);
    request.musicOptions = parsed.values.count("--rate") > 0 || parsed.values.count("--loops") > 0;
    return request;
}

// A line on standard error that a terminal overwrites as the render goes on.
class ProgressLine {
public:
    ProgressLine(const std::string& name, uint64_t total, uint32_t sampleRate)
        : name_(name),
          total_(total),
          shown_(-1),
          on_(isatty(STDERR_FILENO) == 1 && total > ProgressAfterSeconds * sampleRate) {}
    ~ProgressLine() { clear(); }
    // Before anything else is printed, so that no line starts after the progress.
    void clear() {
        if (on_ && shown_ >= 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(name_.size()) + 24, "");
        shown_ = -1;
    }
    void update(uint64_t done) {
        if (!on_) return;
        const int percent = static_cast<int>(done * 100 / total_);
        if (percent == shown_) return;
        shown_ = percent;
        std::fprintf(stderr, "\rRendering %s: %3d%%", shownName(name_).c_str(), percent);
    }

private:
    std::string name_;
    uint64_t total_;
    int shown_;
    bool on_;
};

std::string loopsText(ChunkKind kind, const Playing& playing) {
    if (kind != ChunkKind::Music) return "";
    std::string text = countOf(playing.loops, "loop", "loops") + " at " + std::to_string(playing.musicRate) + " Hz";
    return text + " and a 1 s ring-out, ";
}

}  // namespace

void renderChipWrites(const Performance& performance, OplChip& chip, const SampleSink& sink) {
    std::vector<int16_t> block(BlockSamples);
    uint64_t done = 0;
    auto advanceTo = [&](uint64_t sample) {
        while (done < sample) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(sample - done, BlockSamples));
            chip.generate(block.data(), count);
            sink(block.data(), count);
            done += count;
        }
    };
    for (const ChipWrite& write : performance.writes) {
        advanceTo(write.sample);
        chip.write(write.reg, write.value);
    }
    advanceTo(performance.samples);
}

void renderSpeaker(const Performance& performance, uint32_t sampleRate, const SampleSink& sink) {
    std::vector<int16_t> block;
    block.reserve(BlockSamples);
    size_t next = 0;
    uint64_t toneStart = 0;
    uint64_t divisor = 0;
    for (uint64_t sample = 0; sample < performance.samples; ++sample) {
        for (; next < performance.tones.size() && performance.tones[next].sample <= sample; ++next) {
            const uint64_t newDivisor = uint64_t{performance.tones[next].timerByte} * SpeakerDivisorStep;
            if (newDivisor != divisor) toneStart = sample;
            divisor = newDivisor;
        }
        int16_t level = 0;
        if (divisor != 0) {
            // The timer counts at 1193182 Hz and flips the speaker every half divisor.
            const uint64_t ticks = (sample - toneStart) * SpeakerTimerClock / sampleRate;
            level = (ticks * 2 / divisor) % 2 == 0 ? SpeakerLevel : static_cast<int16_t>(-SpeakerLevel);
        }
        block.push_back(level);
        if (block.size() == BlockSamples) {
            sink(block.data(), block.size());
            block.clear();
        }
    }
    if (!block.empty()) sink(block.data(), block.size());
}

namespace {

// render and preview, the invocation's command being the name the user typed.
int runRender(const Invocation& invocation) {
    const std::string& command = invocation.command;
    RenderRequest request = requestOf(invocation);
    std::unique_ptr<OplChip> chip = makeEmulator(request.emulator, request.playing.sampleRate, command);
    ChunkSource source = readChunkSource(request.source, request.place);
    if (request.musicOptions && source.value.kind != ChunkKind::Music)
        throw UsageError(command + ": --rate and --loops are for music, not for the " + kindName(source.value.kind) +
                         " " + source.name);
    const std::string wavPath = request.wav.empty() ? source.stem + ".wav" : request.wav;
    requireWritableOutput(wavPath, source.inputs, true);
    const uint64_t samples = performanceSamples(source.value, request.playing);
    if (samples > WavSampleLimit)
        throw Failure("cannot render " + source.name + ": it lasts " +
                      minutesAndSeconds(samples, request.playing.sampleRate) + ", more than a WAV file holds at " +
                      std::to_string(request.playing.sampleRate) + " Hz");
    Performance performance = performChunk(source.value, request.playing);
    WavOutput wav(wavPath, request.playing.sampleRate);
    ProgressLine progress(source.name, samples, request.playing.sampleRate);
    uint64_t done = 0;
    SampleSink sink = [&](const int16_t* block, size_t count) {
        wav.write(block, count);
        done += count;
        progress.update(done);
    };
    if (source.value.kind == ChunkKind::PcSpeaker) renderSpeaker(performance, request.playing.sampleRate, sink);
    else renderChipWrites(performance, *chip, sink);
    const uint64_t size = wav.commit();
    progress.clear();
    const std::string through = source.value.kind == ChunkKind::PcSpeaker ? "the PC speaker's square wave"
                                                                          : emulatorDescription(request.emulator);
    std::printf("%s -> %s (%s, %s%s s, 16-bit mono %u Hz, %s, %llu bytes)\n", shownName(source.name).c_str(),
                shownName(wavPath).c_str(), kindName(source.value.kind).c_str(),
                loopsText(source.value.kind, request.playing).c_str(),
                seconds(samples, request.playing.sampleRate).c_str(), request.playing.sampleRate, through.c_str(),
                static_cast<unsigned long long>(size));
    return ExitSuccess;
}

}  // namespace

const Subcommand RenderSubcommand{RenderHelp,
                                  {{"--emulator", "--sample-rate", "--rate", "--loops"},
                                   {},
                                   1,
                                   2,
                                   "a chunk file, a sound text or EXT:CHUNK",
                                   true,
                                   CommandShape::Extension::None},
                                  runRender};

}  // namespace brennock
