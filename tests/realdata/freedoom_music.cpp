// SPDX-License-Identifier: MIT
#include "freedoom_music.h"

#include <stdexcept>

namespace realdata {

namespace {

// Gathers the banks and tunes of both WADs into one FreedoomMusic. loadFreedoomMusic checks first
// that both files exist and, if one is absent, returns with only the reason set. Otherwise
// takeMusic appends the lumps of each WAD in turn.
const char* const WadPaths[] = {"/usr/share/games/doom/freedoom1.wad", "/usr/share/games/doom/freedoom2.wad"};

std::string wadName(const std::string& path) {
    std::string file = path.substr(path.rfind('/') + 1);
    return file.substr(0, file.find('.'));
}

void takeMusic(const std::string& path, FreedoomMusic& music) {
    const brennock::WadFile wad(path,
                                [](const std::string& name) { return name == "GENMIDI" || name.rfind("D_", 0) == 0; });
    // The index this WAD's bank will get, taken before the push so that tunes listed ahead of
    // GENMIDI point to it too: 0 for the first WAD, 1 for the second.
    size_t bank = music.banks.size();
    bool bankFound = false;
    for (const brennock::WadEntry& lump : wad.entries()) {
        // A second GENMIDI is ignored, which keeps one bank to a WAD.
        if (lump.name == "GENMIDI" && !bankFound) {
            music.banks.push_back(wad.read(lump));
            bankFound = true;
        } else if (lump.name.rfind("D_", 0) == 0) {
            music.tunes.push_back({wadName(path) + "/" + lump.name, lump.name, wad.read(lump), bank});
        }
    }
    if (!bankFound) throw std::runtime_error(path + " holds no GENMIDI lump");
}

}  // namespace

FreedoomMusic loadFreedoomMusic() {
    FreedoomMusic music;
    for (const char* path : WadPaths) {
        if (testsupport::fileExists(path)) continue;
        music.missing += std::string(music.missing.empty() ? "" : ", ") + path;
    }
    if (!music.missing.empty()) {
        music.missing = "freedoom's WADs are not installed (Debian package freedoom; missing: " + music.missing + ")";
        return music;
    }
    for (const char* path : WadPaths) takeMusic(path, music);
    return music;
}

}  // namespace realdata
