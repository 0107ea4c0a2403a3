// SPDX-License-Identifier: MIT
// The game's layouts of its audio pair. Each holds, in this order, one PC speaker
// sound per sound, one AdLib sound per sound, one digitized-sound slot per sound (the
// samples live in another of the game's files, so the slots are empty) and the tunes;
// each section's last chunk ends with the four bytes "!ID!", and the header holds one
// entry more than the chunks: the end of the last one.
//
//   layout  extensions                       sounds  PC  AdLib  digitized  music    header
//   wolf3d  WL6, WL3, WL1 (version 1.4)        87    0    87      174      261-287  289 entries
//   spear   SOD, SDM, SD2, SD3                 81    0    81      162      243-266  268 entries
//
// The game compiles these numbers in: inserting or deleting a chunk renumbers every
// later one and breaks the game, where replacing one keeps them.
#include "game_layouts.h"

#include "failures.h"

namespace brennock {

namespace {

// The game's names of its sounds (the same in the PC speaker, AdLib and digitized
// sections) and of its tunes, from the game's published sound headers.
const char* const Wolf3dSounds[] = {
    "HITWALLSND",      "SELECTWPNSND",     "SELECTITEMSND",    "HEARTBEATSND",    "MOVEGUN2SND",     "MOVEGUN1SND",
    "NOWAYSND",        "NAZIHITPLAYERSND", "SCHABBSTHROWSND",  "PLAYERDEATHSND",  "DOGDEATHSND",     "ATKGATLINGSND",
    "GETKEYSND",       "NOITEMSND",        "WALK1SND",         "WALK2SND",        "TAKEDAMAGESND",   "GAMEOVERSND",
    "OPENDOORSND",     "CLOSEDOORSND",     "DONOTHINGSND",     "HALTSND",         "DEATHSCREAM2SND", "ATKKNIFESND",
    "ATKPISTOLSND",    "DEATHSCREAM3SND",  "ATKMACHINEGUNSND", "HITENEMYSND",     "SHOOTDOORSND",    "DEATHSCREAM1SND",
    "GETMACHINESND",   "GETAMMOSND",       "SHOOTSND",         "HEALTH1SND",      "HEALTH2SND",      "BONUS1SND",
    "BONUS2SND",       "BONUS3SND",        "GETGATLINGSND",    "ESCPRESSEDSND",   "LEVELDONESND",    "DOGBARKSND",
    "ENDBONUS1SND",    "ENDBONUS2SND",     "BONUS1UPSND",      "BONUS4SND",       "PUSHWALLSND",     "NOBONUSSND",
    "PERCENT100SND",   "BOSSACTIVESND",    "MUTTISND",         "SCHUTZADSND",     "AHHHGSND",        "DIESND",
    "EVASND",          "GUTENTAGSND",      "LEBENSND",         "SCHEISTSND",      "NAZIFIRESND",     "BOSSFIRESND",
    "SSFIRESND",       "SLURPIESND",       "TOT_HUNDSND",      "MEINGOTTSND",     "SCHABBSHASND",    "HITLERHASND",
    "SPIONSND",        "NEINSOVASSND",     "DOGATTACKSND",     "FLAMETHROWERSND", "MECHSTEPSND",     "GOOBSSND",
    "YEAHSND",         "DEATHSCREAM4SND",  "DEATHSCREAM5SND",  "DEATHSCREAM6SND", "DEATHSCREAM7SND", "DEATHSCREAM8SND",
    "DEATHSCREAM9SND", "DONNERSND",        "EINESND",          "ERLAUBENSND",     "KEINSND",         "MEINSND",
    "ROSESND",         "MISSILEFIRESND",   "MISSILEHITSND",
};

const char* const Wolf3dTunes[] = {
    "CORNER_MUS",   "DUNGEON_MUS",  "WARMARCH_MUS", "GETTHEM_MUS",  "HEADACHE_MUS", "HITLWLTZ_MUS", "INTROCW3_MUS",
    "NAZI_NOR_MUS", "NAZI_OMI_MUS", "POW_MUS",      "SALUTE_MUS",   "SEARCHN_MUS",  "SUSPENSE_MUS", "VICTORS_MUS",
    "WONDERIN_MUS", "FUNKYOU_MUS",  "ENDLEVEL_MUS", "GOINGAFT_MUS", "PREGNANT_MUS", "ULTIMATE_MUS", "NAZI_RAP_MUS",
    "ZEROHOUR_MUS", "TWELFTH_MUS",  "ROSTER_MUS",   "URAHERO_MUS",  "VICMARCH_MUS", "PACMAN_MUS",
};

const char* const SpearSounds[] = {
    "HITWALLSND",       "MISSILEHITSND",    "SELECTITEMSND",    "GHOSTSIGHTSND",   "MOVEGUN2SND",     "MOVEGUN1SND",
    "NOWAYSND",         "NAZIHITPLAYERSND", "MISSILEFIRESND",   "PLAYERDEATHSND",  "DOGDEATHSND",     "ATKGATLINGSND",
    "GETKEYSND",        "NOITEMSND",        "WALK1SND",         "WALK2SND",        "TAKEDAMAGESND",   "GAMEOVERSND",
    "OPENDOORSND",      "CLOSEDOORSND",     "DONOTHINGSND",     "HALTSND",         "DEATHSCREAM2SND", "ATKKNIFESND",
    "ATKPISTOLSND",     "DEATHSCREAM3SND",  "ATKMACHINEGUNSND", "HITENEMYSND",     "SHOOTDOORSND",    "DEATHSCREAM1SND",
    "GETMACHINESND",    "GETAMMOSND",       "SHOOTSND",         "HEALTH1SND",      "HEALTH2SND",      "BONUS1SND",
    "BONUS2SND",        "BONUS3SND",        "GETGATLINGSND",    "ESCPRESSEDSND",   "LEVELDONESND",    "DOGBARKSND",
    "ENDBONUS1SND",     "ENDBONUS2SND",     "BONUS1UPSND",      "BONUS4SND",       "PUSHWALLSND",     "NOBONUSSND",
    "PERCENT100SND",    "BOSSACTIVESND",    "DEATHSCREAM4SND",  "SCHUTZADSND",     "AHHHGSND",        "DEATHSCREAM5SND",
    "DEATHSCREAM7SND",  "DEATHSCREAM8SND",  "LEBENSND",         "DEATHSCREAM6SND", "NAZIFIRESND",     "BOSSFIRESND",
    "SSFIRESND",        "SLURPIESND",       "GHOSTFADESND",     "DEATHSCREAM9SND", "GETAMMOBOXSND",   "ANGELSIGHTSND",
    "SPIONSND",         "NEINSOVASSND",     "DOGATTACKSND",     "ANGELFIRESND",    "TRANSSIGHTSND",   "TRANSDEATHSND",
    "WILHELMSIGHTSND",  "WILHELMDEATHSND",  "UBERDEATHSND",     "KNIGHTSIGHTSND",  "KNIGHTDEATHSND",  "ANGELDEATHSND",
    "KNIGHTMISSILESND", "GETSPEARSND",      "ANGELTIREDSND",
};

const char* const SpearTunes[] = {
    "XFUNKIE_MUS",  "DUNGEON_MUS",  "XDEATH_MUS",   "GETTHEM_MUS",  "XTIPTOE_MUS",  "GOINGAFT_MUS",
    "URAHERO_MUS",  "XTHEEND_MUS",  "NAZI_OMI_MUS", "POW_MUS",      "TWELFTH_MUS",  "SEARCHN_MUS",
    "SUSPENSE_MUS", "ZEROHOUR_MUS", "WONDERIN_MUS", "ULTIMATE_MUS", "ENDLEVEL_MUS", "XEVIL_MUS",
    "XJAZNAZI_MUS", "COPYPRO_MUS",  "XAWARD_MUS",   "XPUTIT_MUS",   "XGETYOU_MUS",  "XTOWER2_MUS",
};

const GameLayout Wolf3d{"wolf3d", "WL6, WL3, WL1 version 1.4", 87, 27, Wolf3dSounds, Wolf3dTunes};
const GameLayout Spear{"spear", "SOD, SDM, SD2, SD3", 81, 24, SpearSounds, SpearTunes};

// The chunks that close the layout's four sections.
bool closesASection(const GameLayout& layout, size_t chunk) {
    for (Section section : {Section::AdLib, Section::Digitized, Section::Music, Section::AfterMusic})
        if (chunk + 1 == static_cast<size_t>(layout.firstChunkOf(section))) return true;
    return false;
}

bool markersFit(const GameLayout& layout, const std::vector<size_t>& marked) {
    for (size_t chunk : marked)
        if (!closesASection(layout, chunk)) return false;
    return true;
}

}  // namespace

int GameLayout::firstChunkOf(Section section) const {
    switch (section) {
        case Section::PcSpeaker: return 0;
        case Section::AdLib: return sounds;
        case Section::Digitized: return 2 * sounds;
        case Section::Music: return 3 * sounds;
        case Section::AfterMusic: break;
    }
    return chunkCount();
}

Section GameLayout::sectionOf(int chunk) const {
    if (chunk < sounds) return Section::PcSpeaker;
    if (chunk < 2 * sounds) return Section::AdLib;
    if (chunk < 3 * sounds) return Section::Digitized;
    if (chunk < chunkCount()) return Section::Music;
    return Section::AfterMusic;
}

std::string GameLayout::nameOf(int chunk) const {
    if (chunk < 0) return "";
    const Section section = sectionOf(chunk);
    const int index = chunk - firstChunkOf(section);
    if (section == Section::Music) return tuneNames[index];
    if (section == Section::AfterMusic) return "";
    return soundNames[index];
}

const std::vector<const GameLayout*>& gameLayouts() {
    static const std::vector<const GameLayout*> layouts = {&Wolf3d, &Spear};
    return layouts;
}

const GameLayout* layoutNamed(const std::string& key, const std::string& command) {
    if (key == "none") return nullptr;
    for (const GameLayout* layout : gameLayouts())
        if (key == layout->key) return layout;
    throw UsageError(command + ": unknown layout '" + key + "' (wolf3d, spear or none)");
}

const GameLayout* detectLayout(size_t count, const std::vector<size_t>& marked) {
    for (const GameLayout* layout : gameLayouts()) {
        if (marked.empty() ? count == static_cast<size_t>(layout->headerEntries()) : markersFit(*layout, marked))
            return layout;
    }
    return nullptr;
}

const GameLayout* detectLayout(const std::vector<PairChunk>& chunks) {
    std::vector<size_t> marked;
    for (size_t i = 0; i < chunks.size(); ++i)
        if (endsWithSectionMarker(chunks[i].bytes)) marked.push_back(i);
    return detectLayout(chunks.size(), marked);
}

const GameLayout* layoutOf(const std::vector<PairChunk>& chunks, const std::string& option,
                           const std::string& command) {
    return option.empty() ? detectLayout(chunks) : layoutNamed(option, command);
}

const GameLayout* layoutOf(size_t count, const std::vector<size_t>& marked, const std::string& option,
                           const std::string& command) {
    return option.empty() ? detectLayout(count, marked) : layoutNamed(option, command);
}

std::string sectionPrefix(Section section) {
    switch (section) {
        case Section::PcSpeaker: return "pc";
        case Section::AdLib: return "adlib";
        case Section::Digitized: return "digitized";
        case Section::Music: return "music";
        case Section::AfterMusic: break;
    }
    return "";
}

std::string layoutDescription(const GameLayout& layout) {
    return std::string(layout.key) + " (" + layout.games + ": " + std::to_string(layout.headerEntries()) +
           " header entries)";
}

}  // namespace brennock
