// SPDX-License-Identifier: MIT
// Fuzz target: brennock's two text formats that a modder writes by hand, the sound
// text (import reads it) and the import manifest.
//
// Input: a byte that picks the format (odd: a manifest, even: a sound text, whose
// upper bits give the size of the pieces it is read in, 1 to 128 bytes), then the
// file's bytes.
//
// Beyond the sanitizers' checks: a sound text read in pieces gives the sound, or the
// error, of the text read whole; a sound text that parses, written out again as
// export writes it, parses to the same sound; every item of a manifest that reads
// has a file and a chunk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "failures.h"
#include "fuzz_support.h"
#include "import_manifest.h"
#include "sound_text.h"

namespace {

bool sameSound(const brennock::GameSound& a, const brennock::GameSound& b) {
    return a.kind == b.kind && a.priority == b.priority && a.samples == b.samples && a.tail == b.tail &&
           (a.kind == brennock::SoundKind::PcSpeaker ||
            (a.octave == b.octave && std::memcmp(a.instrument, b.instrument, brennock::InstrumentSize) == 0));
}

// The sound of the text read in pieces, or its error.
bool readInPieces(const brennock::Bytes& text, size_t piece, brennock::GameSound& sound, std::string& error) {
    try {
        brennock::SoundTextReader reader("fuzz.txt");
        for (size_t at = 0; at < text.size(); at += piece)
            reader.read(text.data() + at, std::min(piece, text.size() - at));
        sound = reader.finish();
        return true;
    } catch (const brennock::Failure& failure) {
        error = failure.what();
        return false;
    }
}

void fuzzSoundText(const brennock::Bytes& text, size_t piece) {
    brennock::GameSound sound{};
    std::string error;
    bool read = true;
    try {
        sound = brennock::parseSoundText(text, "fuzz.txt");
    } catch (const brennock::Failure& failure) {
        error = failure.what();
        read = false;
    }
    brennock::GameSound pieced{};
    std::string piecedError;
    if (readInPieces(text, piece, pieced, piecedError) != read) std::abort();
    if (read ? !sameSound(sound, pieced) : piecedError != error) std::abort();
    if (!read) return;
    const std::string written = brennock::soundText(sound, {"a fuzz input"});
    if (!brennock::isSoundText(brennock::Bytes(written.begin(), written.end()))) std::abort();
    brennock::GameSound again{};
    try {
        again = brennock::parseSoundText(brennock::Bytes(written.begin(), written.end()), "written.txt");
    } catch (const brennock::Failure&) {
        std::abort();  // brennock cannot read back what it wrote
    }
    if (!sameSound(sound, again)) std::abort();
    brennock::soundRefusals(sound);
}

void fuzzManifest(const uint8_t* bytes, size_t size) {
    fuzzsupport::clearScratchDirectory();
    fuzzsupport::writeInputFile("list.txt", bytes, size);
    try {
        brennock::readManifest("list.txt", [](const brennock::ImportItem& item) {
            if (item.file.empty() || item.chunk.empty() || item.origin.empty()) std::abort();
        });
    } catch (const brennock::Failure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzsupport::enterScratchDirectory(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    fuzzsupport::InputReader reader{input, size};
    const uint8_t format = fuzzsupport::takeByte(reader);
    const uint8_t* bytes = nullptr;
    const size_t length = fuzzsupport::takeBytes(reader, reader.left, &bytes);
    if (format % 2 == 1) fuzzManifest(bytes, length);
    else fuzzSoundText(brennock::Bytes(bytes, bytes + length), format / 2u + 1u);
    return 0;
}
