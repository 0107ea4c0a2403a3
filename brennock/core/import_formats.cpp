// SPDX-License-Identifier: MIT
#include "import_formats.h"

#include "dro_capture.h"
#include "tune_files.h"
#include "vgm_capture.h"

namespace brennock {

ImportFormat importFormatOf(const Bytes& bytes) {
    if (isDroCapture(bytes) || isVgmFile(bytes) || isGzipData(bytes)) return ImportFormat::Capture;
    switch (tuneKind(bytes)) {
        case TuneKind::Midi: return ImportFormat::Midi;
        case TuneKind::Mus: return ImportFormat::Mus;
        case TuneKind::Neither: break;
    }
    return ImportFormat::ChunkBytes;
}

}  // namespace brennock
