// SPDX-License-Identifier: MIT
#include "import_formats.h"

#include "tune_files.h"

namespace brennock {

ImportFormat importFormatOf(const Bytes& bytes) {
    switch (tuneKind(bytes)) {
        case TuneKind::Midi: return ImportFormat::Midi;
        case TuneKind::Mus: return ImportFormat::Mus;
        case TuneKind::Neither: break;
    }
    return ImportFormat::ChunkBytes;
}

}  // namespace brennock
