// SPDX-License-Identifier: MIT
// A chunk drawn as an SVG picture: a piano roll of a music chunk (time across, pitch
// up, a colour per OPL voice), or the pitch of a sound over its ticks.
#pragma once

#include <string>
#include <vector>

#include "chunk_kinds.h"
#include "note_timeline.h"

namespace brennock {

struct PictureSubject {
    std::string title;                    // what the picture is of: "WL6:261"
    ChunkKind kind;                       // PcSpeaker, AdLib or Music
    bool cut;                             // music whose tag says tolvane's size limit cut it
    double beatsPerMinute = 0;            // the time axis in beats at this tempo; 0 for seconds
    std::vector<NamedInstrument> bank{};  // the names of the instrument changes
};

// The SVG document of a timeline.
std::string svgPicture(const PictureSubject& subject, const Timeline& timeline);

}  // namespace brennock
