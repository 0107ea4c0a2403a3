// SPDX-License-Identifier: MIT
// Sounds as text: every sound of the generated pairs and random valid sounds come back
// byte for byte, hand edits give the chunk a modder expects, a text with an error
// names its line, and what the game would refuse is said.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "byte_fixtures.h"
#include "chunk_kinds.h"
#include "failures.h"
#include "game_layouts.h"
#include "pair_access.h"
#include "sample_data.h"
#include "sound_text.h"
#include "test_support.h"

namespace {

using namespace brennock;
using brennocktest::operator+;

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes throughText(const Bytes& chunk, SoundKind kind) {
    GameSound sound{};
    EXPECT_TRUE(soundOfChunk(chunk, kind, sound));
    return chunkOfSound(parseSoundText(textBytes(soundText(sound, {"a comment"})), "sound.txt"));
}

TEST(SoundText, EverySoundOfAGeneratedPairComesBackByteForByte) {
    int sounds = 0, expected = 0;
    for (const GameLayout* layout : gameLayouts()) {
        expected += 2 * layout->sounds;
        const sampledata::AudioPairBytes bytes = sampledata::gameShapedPair(layout->sounds, layout->tunes);
        std::vector<int32_t> offsets;
        for (size_t at = 0; at + 4 <= bytes.header.size(); at += 4)
            offsets.push_back(static_cast<int32_t>(u32At(bytes.header, at)));
        const std::vector<PairChunk> chunks = chunksOf(offsets, bytes.data);
        for (int i = 0; i < layout->firstChunkOf(Section::Digitized); ++i) {
            const Bytes content = withoutSectionMarker(chunks[static_cast<size_t>(i)].bytes);
            const SoundKind kind = layout->sectionOf(i) == Section::PcSpeaker ? SoundKind::PcSpeaker : SoundKind::AdLib;
            EXPECT_EQ(throughText(content, kind), content) << layout->key << " chunk " << i;
            ++sounds;
        }
    }
    EXPECT_EQ(sounds, expected);
}

// Sounds of every length up to 300 samples, any priority and sample byte, any
// instrument the game reads, and tails of every form the kinds allow (names with
// quotes, backslashes and "#" among them).
TEST(SoundText, RandomValidSoundsComeBackByteForByte) {
    std::mt19937 random(20);
    auto below = [&](uint32_t limit) { return static_cast<uint32_t>(random() % limit); };
    uint64_t samples = 0, pcSounds = 0, namedTails = 0;
    for (int round = 0; round < 600; ++round) {
        const bool pc = round % 2 == 0;
        Bytes body(below(301));
        for (uint8_t& byte : body) byte = below(4) == 0 ? 0 : static_cast<uint8_t>(below(256));
        samples += body.size();
        const auto priority = static_cast<uint16_t>(below(65536));
        Bytes tail;
        if (pc) {
            if (below(2) == 1) tail.push_back(static_cast<uint8_t>(below(256)));
            EXPECT_EQ(throughText(sampledata::pcSpeakerSound(priority, body, tail), SoundKind::PcSpeaker),
                      sampledata::pcSpeakerSound(priority, body, tail));
            ++pcSounds;
            continue;
        }
        if (below(3) > 0) tail.push_back(static_cast<uint8_t>(below(256)));
        if (!tail.empty() && below(2) == 1) {
            for (uint32_t i = below(12); i > 0; --i) tail.push_back(static_cast<uint8_t>(0x20 + below(0x5F)));
            tail.push_back(0);
            ++namedTails;
        }
        uint8_t instrument[16];
        for (uint8_t& byte : instrument) byte = static_cast<uint8_t>(below(256));
        instrument[8] = static_cast<uint8_t>(below(8));  // the waveforms the chip has
        instrument[9] = static_cast<uint8_t>(below(8));
        const Bytes chunk = sampledata::adLibSound(priority, instrument, static_cast<uint8_t>(below(8)), body, tail);
        EXPECT_EQ(throughText(chunk, SoundKind::AdLib), chunk);
    }
    EXPECT_GT(samples, 60000u);
    EXPECT_EQ(pcSounds, 300u);
    EXPECT_GT(namedTails, 50u);
}

// original with its first from replaced by to.
std::string edited(const std::string& original, const std::string& from, const std::string& to) {
    std::string text = original;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

const char* const PcText =
    "brennock sound 1\n"
    "kind pc_speaker\n"
    "priority 20\n"
    "samples\n"
    "0x5A    # 0.000 s  221 Hz\n"
    "0x00    # 0.007 s  rest\n"
    "0x5A\n"
    "end\n"
    "tail \"\\0\"\n";

const char* const AdLibText =
    "brennock sound 1\n"
    "kind adlib\n"
    "priority 5\n"
    "mChar 0x21\ncChar 0x21\nmScale 0x00\ncScale 0x00\nmAttack 0xF2\ncAttack 0xF2\n"
    "mSus 0x54\ncSus 0x54\nmWave 0x00\ncWave 0x00\nnConn 0x0E\n"
    "unused 0x00 0x00 0x00 0x01 0x00\n"
    "octave 6\n"
    "samples\n"
    "0x91\n"
    "rest\n"
    "end\n";

const uint8_t Instrument[16] = {0x21, 0x21, 0, 0, 0xF2, 0xF2, 0x54, 0x54, 0, 0, 0x0E, 0, 0, 0, 1, 0};

// The twelve lines of AdLibText's instrument, which an "instrument" line stands for.
const char* const InstrumentLines =
    "mChar 0x21\ncChar 0x21\nmScale 0x00\ncScale 0x00\nmAttack 0xF2\ncAttack 0xF2\n"
    "mSus 0x54\ncSus 0x54\nmWave 0x00\ncWave 0x00\nnConn 0x0E\n"
    "unused 0x00 0x00 0x00 0x01 0x00\n";

// The reader leaves the file of an "instrument" line to its caller, which reads it.
TEST(SoundText, AnInstrumentLineNamesItsFileAndTheBanksInstrument) {
    struct Case {
        std::string line;
        std::string file, entry;
    };
    const Case cases[] = {
        {"instrument \"piano.sbi\"", "piano.sbi", ""},
        {"INSTRUMENT\t\"banks/gen midi.op2\"  \"Acoustic \\\"Grand\\\" Piano\"  # from Doom", "banks/gen midi.op2",
         "Acoustic \"Grand\" Piano"},
        {"instrument \"\\xC3\\xA9t\\xC3\\xA9.sbi\"", "\xC3\xA9t\xC3\xA9.sbi", ""},
    };
    for (const Case& c : cases) {
        const std::string text = edited(AdLibText, InstrumentLines, c.line + "\n");
        const GameSound sound = parseSoundText(textBytes(text), "a.txt");
        EXPECT_EQ(sound.instrumentFrom.file, c.file) << c.line;
        EXPECT_EQ(sound.instrumentFrom.entry, c.entry) << c.line;
        EXPECT_EQ(sound.instrumentFrom.line, 4u);
        EXPECT_EQ(sound.octave, 6);
        EXPECT_EQ(sound.samples, (Bytes{0x91, 0}));
    }
}

struct EditCase {
    const char* name;
    const char* original;
    std::string from;  // the text replaced (the first time it stands)
    std::string to;
    Bytes expected;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class HandEdit : public testing::TestWithParam<EditCase> {};

TEST_P(HandEdit, GivesTheChunkAModderExpects) {
    const EditCase& c = GetParam();
    const std::string text = edited(c.original, c.from, c.to);
    EXPECT_EQ(chunkOfSound(parseSoundText(textBytes(text), "edited.txt")), c.expected) << text;
}

const EditCase EditCases[] = {
    {"Unedited", PcText, "", "", sampledata::pcSpeakerSound(20, {0x5A, 0, 0x5A}, {0})},
    {"APitchAsAByte", PcText, "0x5A    #", "0x40 #", sampledata::pcSpeakerSound(20, {0x40, 0, 0x5A}, {0})},
    {"APitchInDecimal", PcText, "0x00", "200", sampledata::pcSpeakerSound(20, {0x5A, 200, 0x5A}, {0})},
    // 1193182 / (60 x 45) = 441.9 Hz, the nearest to 440.
    {"APitchInHertz", PcText, "0x5A\nend", "440Hz\nend", sampledata::pcSpeakerSound(20, {0x5A, 0, 45}, {0})},
    {"ALongerSound", PcText, "end", "rest\n0x30\nend", sampledata::pcSpeakerSound(20, {0x5A, 0, 0x5A, 0, 0x30}, {0})},
    {"AShorterSound", PcText, "0x5A\nend", "end", sampledata::pcSpeakerSound(20, {0x5A, 0}, {0})},
    {"ANewPriority", PcText, "priority 20", "priority 65535", sampledata::pcSpeakerSound(65535, {0x5A, 0, 0x5A}, {0})},
    {"NoTail", PcText, "tail \"\\0\"\n", "", sampledata::pcSpeakerSound(20, {0x5A, 0, 0x5A}, {})},
    {"CommentsBlankLinesCrLfAndCapitals", PcText, "kind pc_speaker\npriority 20\n",
     "KIND PC_SPEAKER   # the kind\r\n\n   # nothing\r\nPriority\t20\r\n",
     sampledata::pcSpeakerSound(20, {0x5A, 0, 0x5A}, {0})},
    {"AnAdLibSoundUnedited", AdLibText, "", "", sampledata::adLibSound(5, Instrument, 6, {0x91, 0}, {})},
    // 440 Hz x 2^(20 - 6) / 49716 = 145.0
    {"ANoteAtTheOctave", AdLibText, "rest", "A4", sampledata::adLibSound(5, Instrument, 6, {0x91, 0x91}, {})},
    {"ANoteASemitoneUp", AdLibText, "rest", "Bb4", sampledata::adLibSound(5, Instrument, 6, {0x91, 0x9A}, {})},
    // A "#" within a word is the note's sharp, not a comment.
    {"ANoteASemitoneUpAsASharp", AdLibText, "rest", "A#4\t# a sharp",
     sampledata::adLibSound(5, Instrument, 6, {0x91, 0x9A}, {})},
    {"AnotherOctave", AdLibText, "octave 6", "octave 5", sampledata::adLibSound(5, Instrument, 5, {0x91, 0}, {})},
    {"ABrighterInstrument", AdLibText, "cScale 0x00", "cScale 0x3F",
     [] {
         uint8_t brighter[16];
         std::copy(std::begin(Instrument), std::end(Instrument), brighter);
         brighter[3] = 0x3F;
         return sampledata::adLibSound(5, brighter, 6, {0x91, 0}, {});
     }()},
    // An editor's UTF-8 byte order mark before the first line is skipped, as a CR is.
    {"AByteOrderMarkFirst", PcText, "brennock sound 1\n",
     "\xEF\xBB\xBF"
     "brennock sound 1\r\n",
     sampledata::pcSpeakerSound(20, {0x5A, 0, 0x5A}, {0})},
    {"ANamedTail", AdLibText, "end\n", "end\ntail \"\\0HIT \\\"#1\\\"\\\\\\xFF\\0\"  # a name\n",
     sampledata::adLibSound(5, Instrument, 6, {0x91, 0}, Bytes{0} + "HIT \"#1\"\\" + Bytes{0xFF, 0})},
};

INSTANTIATE_TEST_SUITE_P(Sounds, HandEdit, testing::ValuesIn(EditCases),
                         [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    const char* original;
    std::string from;
    std::string to;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class TextError : public testing::TestWithParam<ErrorCase> {};

TEST_P(TextError, NamesTheLineAndWhatIsWrong) {
    const ErrorCase& c = GetParam();
    const std::string text = edited(c.original, c.from, c.to);
    try {
        parseSoundText(textBytes(text), "bad.txt");
        ADD_FAILURE() << "read without an error:\n" << text;
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()), c.message);
    }
}

const ErrorCase ErrorCases[] = {
    {"NotASound", PcText, "brennock sound 1", "brennock sound 2",
     "bad.txt:1: the first line is not 'brennock sound 1'"},
    {"AnUnknownKind", PcText, "pc_speaker", "beeper", "bad.txt:2: the kind is pc_speaker or adlib, not 'beeper'"},
    {"APriorityTooHigh", PcText, "priority 20", "priority 65536", "bad.txt:3: '65536' is not a priority (0 to 65535)"},
    {"APriorityMissing", PcText, "priority 20\n", "", "bad.txt:3: 'priority' expected, not 'samples'"},
    {"APriorityOfTwoValues", PcText, "priority 20", "priority 20 30", "bad.txt:3: 'priority' takes 1 value, not 2"},
    {"AByteTooLarge", PcText, "0x00", "0x100",
     "bad.txt:6: '0x100' is not a sample: a byte (0x00 to 0xFF, 0 to 255), rest, or a frequency as 440Hz"},
    {"TwoSamplesOnALine", PcText, "0x00", "0x00 0x01", "bad.txt:6: a sample line holds one value, not 2"},
    {"ANoteForAPcSpeakerSound", PcText, "0x00", "A4",
     "bad.txt:6: 'A4' is not a sample: a byte (0x00 to 0xFF, 0 to 255), rest, or a frequency as 440Hz"},
    {"AFrequencyTooLow", PcText, "0x00", "10Hz", "bad.txt:6: 10Hz is outside what a byte gives (78Hz to 19886Hz)"},
    {"NoEnd", PcText, "end\ntail \"\\0\"\n", "", "bad.txt:7: the samples have no 'end' line"},
    {"AnUnquotedTail", PcText, "tail \"\\0\"", "tail 0",
     "bad.txt:9: the tail is one quoted string, as \"\\0NAME\\0\" (\\\" \\\\ \\0 \\xNN)"},
    {"ABadEscape", PcText, "tail \"\\0\"", "tail \"\\q\"",
     "bad.txt:9: the tail is one quoted string, as \"\\0NAME\\0\" (\\\" \\\\ \\0 \\xNN)"},
    {"SomethingAfterTheTail", PcText, "tail \"\\0\"\n", "tail \"\\0\"\npriority 3\n",
     "bad.txt:10: nothing may follow the tail: 'priority'"},
    {"TheTextEndsEarly", PcText,
     "priority 20\nsamples\n0x5A    # 0.000 s  221 Hz\n0x00    # 0.007 s  rest\n0x5A\nend\n"
     "tail \"\\0\"\n",
     "", "bad.txt:2: the text ends where 'priority' is expected"},
    {"AnInstrumentByteMissing", AdLibText, "mSus 0x54\n", "", "bad.txt:10: 'mSus' expected, not 'cSus'"},
    {"FourUnusedBytes", AdLibText, "0x00 0x01 0x00", "0x01 0x00", "bad.txt:15: 'unused' takes 5 values, not 4"},
    {"AnOctaveOutOfAByte", AdLibText, "octave 6", "octave 256", "bad.txt:16: '256' is not an octave (0 to 255)"},
    // The octave is the block of every sample: the message says which ones hold the
    // note and where the octave is given.
    {"ANoteAboveTheOctave", AdLibText, "rest", "C6",
     "bad.txt:19: C6 is outside octave 6 (from 3.03 Hz to G5 -23 cents, 773.78 Hz): octave 7 holds it; give it at "
     "line 16, the octave of every sample (a sample given as a byte changes its pitch with it)"},
    {"ANoteAboveTheOctaveByTwo", AdLibText, "octave 6\nsamples\n0x91\nrest", "octave 4\nsamples\n0x91\nC4",
     "bad.txt:19: C4 is outside octave 4 (from 0.76 Hz to G3 -23 cents, 193.44 Hz): octaves 5 to 7 hold it; give "
     "one of them at line 16, the octave of every sample (a sample given as a byte changes its pitch with it)"},
    {"ANoteAboveEveryOctave", AdLibText, "rest", "C8",
     "bad.txt:19: C8 is outside octave 6 (from 3.03 Hz to G5 -23 cents, 773.78 Hz), and above every octave: octave "
     "7, the highest, reaches G6 -23 cents, 1547.56 Hz; give a lower note"},
    // A NUL would end the message where it stands.
    {"ANulInASample", PcText, "0x00", std::string("0x\0ab", 5),
     "bad.txt:6: '0x\\x00ab' is not a sample: a byte (0x00 to 0xFF, 0 to 255), rest, or a frequency as 440Hz"},
    {"ANulAndAnEscapeInAKeyword", PcText, "priority 20", std::string("prio\0\x1B[2J 20", 12),
     "bad.txt:3: 'priority' expected, not 'prio\\x00\\x1B[2J'"},
    {"AVeryLongWord", PcText, "priority 20", "priority " + std::string(5000, '7'),
     "bad.txt:3: '" + std::string(32, '7') + "...' is not a priority (0 to 65535)"},
    {"ALineLongerThanAnyOfTheFormat", PcText, "0x00", "0x00" + std::string(LongestSoundTextLine, ' '),
     "bad.txt:6: the line is longer than any of the format (1048576 bytes before its comment)"},
    {"AFrequencyForAnAdLibSound", AdLibText, "rest", "440Hz",
     "bad.txt:19: '440Hz' is not a sample: a byte (0x00 to 0xFF, 0 to 255), rest, or a note as A4, C#5, Eb3"},
    {"NeitherTheInstrumentNorItsFile", AdLibText, "mChar 0x21", "voice 0x21",
     "bad.txt:4: 'mChar' or 'instrument' expected, not 'voice'"},
    {"AnInstrumentFileUnquoted", AdLibText, InstrumentLines, "instrument piano.sbi\n",
     "bad.txt:4: 'instrument' takes a quoted file name, an SBI file, or a bank's and the name of its instrument: "
     "instrument \"piano.sbi\", instrument \"genmidi.op2\" \"Acoustic Grand Piano\""},
    {"AnInstrumentOfThreeNames", AdLibText, InstrumentLines, "instrument \"a.op2\" \"b\" \"c\"\n",
     "bad.txt:4: 'instrument' takes a quoted file name, an SBI file, or a bank's and the name of its instrument: "
     "instrument \"piano.sbi\", instrument \"genmidi.op2\" \"Acoustic Grand Piano\""},
    {"AnInstrumentFileOfNoName", AdLibText, InstrumentLines, "instrument \"\"\n",
     "bad.txt:4: a name of 'instrument' (the file's, the instrument's) is empty or holds a NUL"},
    {"AnInstrumentNameWithANul", AdLibText, InstrumentLines, "instrument \"a.op2\" \"pi\\0ano\"\n",
     "bad.txt:4: a name of 'instrument' (the file's, the instrument's) is empty or holds a NUL"},
    {"AnInstrumentFileAndItsBytesToo", AdLibText, "mChar 0x21", "instrument \"a.sbi\"\nmChar 0x21",
     "bad.txt:5: 'octave' expected, not 'mChar'"},
};

INSTANTIATE_TEST_SUITE_P(Texts, TextError, testing::ValuesIn(ErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A text fed to the reader a piece at a time, as a file is read: pieces of every size
// from one byte give the sound or the error of the whole text, whatever the pieces cut
// (a byte order mark, a CR LF, a comment, an escape in the tail).
TEST(SoundTextReader, ReadsATextInPiecesOfAnySizeAsWhole) {
    const std::string texts[] = {
        edited(AdLibText, "brennock sound 1\n",
               "\xEF\xBB\xBF"
               "brennock sound 1\r\n# \"quoted # \\\r\n"),
        edited(PcText, "tail \"\\0\"", "tail  \"a\\\"#\\x41\"  # the \"end\"\r"),
        edited(PcText, "0x00", "0x00 # fine\n0x\xFF"),
    };
    for (const std::string& text : texts) {
        std::string whole;
        try {
            whole = soundText(parseSoundText(textBytes(text), "t.txt"), {});
        } catch (const Failure& failure) {
            whole = failure.what();
        }
        EXPECT_EQ(whole.rfind(&text == &texts[2] ? "t.txt:7: '0x\\xFF' is not a sample" : "brennock sound 1", 0), 0u)
            << whole;
        for (size_t piece = 1; piece <= text.size(); ++piece) {
            std::string pieced;
            try {
                SoundTextReader reader("t.txt");
                for (size_t at = 0; at < text.size(); at += piece)
                    reader.read(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min(piece, text.size() - at));
                pieced = soundText(reader.finish(), {});
            } catch (const Failure& failure) {
                pieced = failure.what();
            }
            ASSERT_EQ(pieced, whole) << "pieces of " << piece << " bytes of\n" << text;
        }
    }
}

std::string samplesText(size_t samples, const std::string& tail) {
    std::string text = "brennock sound 1\nkind pc_speaker\npriority 1\nsamples\n";
    for (size_t i = 0; i < samples; ++i) text += i % 2 == 0 ? "0x40  # a comment the reader drops\n" : "rest\n";
    return text + "end\n" + tail;
}

// A sound may hold as many samples as its chunk holds bytes after its header, and a
// text that passes them is refused at the line of the sample that passes them (the
// limit made small here: LargestSoundChunk takes 2 GiB of samples to reach).
TEST(SoundTextReader, RefusesATextAtTheSampleThatPassesTheLargestChunk) {
    const uint64_t largest = PcSoundHeaderSize + 1000;
    auto read = [&](const std::string& text) {
        SoundTextReader reader("big.txt", largest);
        for (size_t at = 0; at < text.size(); at += 65536)
            reader.read(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min<size_t>(65536, text.size() - at));
        return reader.finish();
    };
    EXPECT_EQ(read(samplesText(1000, "")).samples.size(), 1000u);
    const struct {
        std::string text;
        std::string message;
    } refused[] = {
        // Line 4 is "samples", so sample 1001 stands on line 1005.
        {samplesText(300000, ""),
         "big.txt:1005: the sound passes 1000 samples, the most that a PC speaker sound's chunk holds: a pair's "
         "files, and a chunk in them, stay under 2 GiB"},
        {samplesText(1000, "tail \"\\0\"\n"),
         "big.txt:1006: the tail makes the sound's chunk pass 1006 bytes: a pair's files, and a chunk in them, stay "
         "under 2 GiB"},
    };
    for (const auto& c : refused) {
        try {
            read(c.text);
            ADD_FAILURE() << "read without an error";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
    }
    EXPECT_EQ(LargestSoundChunk, 0x7FFFFFFFu);  // the pair's offsets are signed 32-bit
}

TEST(SoundText, IsToldByItsFirstLineAfterAByteOrderMark) {
    const struct {
        std::string start;
        bool isText;
    } cases[] = {
        {"brennock sound 1", true},
        {"brennock sound 1\r\nkind adlib", true},
        {"\xEF\xBB\xBF"
         "brennock sound 1\n",
         true},
        {"\xEF\xBB"
         "brennock sound 1\n",
         false},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "brennock sound 1\n",
         false},
        {"brennock sound 12\n", false},
        {"\xEF\xBB\xBF", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSoundText(textBytes(c.start)), c.isText) << c.start;
}

std::vector<std::string> refusalsOf(const char* original, const std::string& from, const std::string& to) {
    return soundRefusals(parseSoundText(textBytes(edited(original, from, to)), "sound.txt"));
}

TEST(SoundText, SaysWhatTheGameWouldRefuse) {
    EXPECT_TRUE(refusalsOf(AdLibText, "", "").empty());
    EXPECT_TRUE(refusalsOf(PcText, "", "").empty());
    EXPECT_TRUE(refusalsOf(AdLibText, "mSus 0x54", "mSus 0").empty());  // one sustain byte is enough
    EXPECT_EQ(refusalsOf(AdLibText, "mSus 0x54\ncSus 0x54", "mSus 0\ncSus 0x00"),
              std::vector<std::string>{
                  "its instrument's mSus and cSus are both 0: the game quits with \"Bad instrument\""});
    EXPECT_EQ(refusalsOf(AdLibText, "octave 6", "octave 8"),
              std::vector<std::string>{"its octave 8 is above 7, the highest block"});
    EXPECT_EQ(refusalsOf(PcText, "tail \"\\0\"", "tail \"\\0\\0\""),
              std::vector<std::string>{"its tail is longer than the one terminating byte a PC speaker sound has"});
    EXPECT_EQ(refusalsOf(AdLibText, "mWave 0x00", "mWave 0x08").size(), 1u);
}

TEST(SoundText, WritesEachSampleWithItsTimeAndPitch) {
    const std::string pc = soundText(parseSoundText(textBytes(PcText), "pc.txt"), {"about"});
    EXPECT_EQ(pc,
              "brennock sound 1\n"
              "# about\n"
              "kind pc_speaker\n"
              "priority 20\n"
              "samples    # 3 samples, 0.02 s at 140 Hz\n"
              "0x5A    # 0.000 s  221 Hz\n"
              "0x00    # 0.007 s  rest\n"
              "0x5A    # 0.014 s  221 Hz\n"
              "end\n"
              "tail \"\\0\"\n");
    const std::string adLib = soundText(parseSoundText(textBytes(AdLibText), "adlib.txt"), {});
    EXPECT_NE(adLib.find("\nnConn 0x0E\nunused 0x00 0x00 0x00 0x01 0x00\noctave 6\nsamples    # 2 samples"),
              std::string::npos)
        << adLib;
    EXPECT_NE(adLib.find("\n0x91    # 0.000 s  A4 +0 cents, 439.99 Hz\n0x00    # 0.007 s  rest\nend\n"),
              std::string::npos)
        << adLib;
}

// Damaged texts (bytes changed, lines lost or repeated, the text cut) read as a sound
// or fail with the name and line of the damage; never anything else.
TEST(SoundText, DamagedTextsAreReadOrNamedByLine) {
    std::mt19937 random(7);
    const std::string originals[] = {
        soundText(parseSoundText(textBytes(PcText), "pc.txt"), {"a comment"}),
        soundText(parseSoundText(textBytes(AdLibText), "adlib.txt"), {}),
    };
    const std::string damage = "0x#\"\\ \t\r\nAbG9-z\xFF";
    int read = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = originals[round % 2];
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
            const size_t at = random() % text.size();
            switch (random() % 4) {
                case 0: text[at] = damage[random() % damage.size()]; break;
                case 1: text.erase(at, 1 + random() % 12); break;
                case 2: text.insert(at, text.substr(at, random() % 20)); break;
                default: text.resize(at); break;
            }
            // Not text = "x": GCC 12's -O3 takes that for an overlapping copy (-Wrestrict).
            if (text.empty()) text.push_back('x');
        }
        try {
            const GameSound sound = parseSoundText(textBytes(text), "damaged.txt");
            soundRefusals(sound);
            ++read;
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()).substr(0, 12), "damaged.txt:") << failure.what();
            ++refused;
        }
    }
    EXPECT_GT(read, 300);
    EXPECT_GT(refused, 1000);
}

}  // namespace
