// SPDX-License-Identifier: MIT
// A sound text read from its file a block at a time, so that a long text costs the
// memory of its sound, not of its lines.
#pragma once

#include <string>

#include "sound_text.h"

namespace brennock {

// Whether the file at path starts as a sound text; reads its first bytes only. Throws
// Failure as readWholeFile does for a file that cannot be read.
bool isSoundTextFile(const std::string& path);

// The sound of the text at path, the file of its "instrument" line (relative to the
// text's directory) read too; throws Failure "PATH:LINE: ..." as SoundTextReader does,
// or for a file that cannot be read, a damaged instrument file or a missing name.
GameSound readSoundTextFile(const std::string& path);

}  // namespace brennock
