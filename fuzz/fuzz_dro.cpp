// SPDX-License-Identifier: MIT
// Fuzz target: the reader of DOSBox's raw OPL captures (DRO, versions 1 and 2) and the making of a
// music chunk of what it reads (capture_checks.h says the input's layout and what is
// checked).
#include <cstddef>
#include <cstdint>

#include "capture_checks.h"
#include "dro_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const brennock::Bytes file(data + 1, data + size);
    brennock::OplCaptureData capture;
    try {
        capture = brennock::readDroCapture(file, "fuzz");
    } catch (const brennock::Failure&) {
        return 0;
    }
    capturecheck::checkCapture(capture, data[0]);
    return 0;
}
