// SPDX-License-Identifier: MIT
// The music of Debian's freedoom package, taken out of its WADs at test time: the
// instrument bank (lump GENMIDI, an OP2 bank as tolvane reads genmidi.op2) and
// every tune (lumps D_*, standard MIDI files).
#pragma once

#include <string>
#include <vector>

#include "test_support.h"
#include "wad_file.h"

namespace realdata {

using testsupport::Bytes;

struct Tune {
    std::string name;  // WAD and lump, such as freedoom1/D_E1M1
    std::string lump;
    Bytes midi;
    size_t bank;  // index into FreedoomMusic::banks: the bank of the tune's own WAD
};

struct FreedoomMusic {
    std::string missing;  // why the music is not there; empty when it is
    std::vector<Bytes> banks;
    std::vector<Tune> tunes;
};

FreedoomMusic loadFreedoomMusic();

}  // namespace realdata
