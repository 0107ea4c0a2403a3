// SPDX-License-Identifier: MIT
// The IMF reader and its re-timing, against IMF files written here from the format's
// description (a length word or none, 4-byte records, the tags after the data) and
// against a model of the re-timing in exact fractions: each record's moment at the
// file's rate, rounded to the nearest tick of the layout's 700 Hz.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "failures.h"
#include "imf_files.h"

namespace {

using brennock::Bytes;
using brennock::ImfType;

struct Record {
    uint8_t reg;
    uint8_t value;
    uint16_t delay;
};

void appendU16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

Bytes recordBytes(const std::vector<Record>& records) {
    Bytes out;
    for (const Record& record : records) {
        out.push_back(record.reg);
        out.push_back(record.value);
        appendU16(out, record.delay);
    }
    return out;
}

Bytes imfFile(ImfType type, const std::vector<Record>& records, const Bytes& tail = {}) {
    Bytes out;
    if (type == ImfType::Type1) appendU16(out, static_cast<uint32_t>(records.size() * 4));
    const Bytes body = recordBytes(records);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The records of a chunk: its length word's whole records.
std::vector<Record> chunkRecords(const Bytes& chunk) {
    std::vector<Record> records;
    const size_t length = chunk[0] | chunk[1] << 8;
    for (size_t at = 2; at < 2 + length; at += 4)
        records.push_back({chunk[at], chunk[at + 1], static_cast<uint16_t>(chunk[at + 2] | chunk[at + 3] << 8)});
    return records;
}

// A tune of the field: a note on voice 1 with delays of every size, a long one among them.
const std::vector<Record> Tune = {
    {0x20, 0x01, 0},   {0xA1, 0x57, 1},   {0xB1, 0x31, 3}, {0xB1, 0x11, 7},
    {0xA1, 0x98, 100}, {0xB1, 0x31, 333}, {0xB1, 0x11, 1}, {0xBD, 0x00, 4000},
};

struct RateCase {
    ImfType type;
    uint32_t rate;
};

class ImfRates : public testing::TestWithParam<RateCase> {};

TEST_P(ImfRates, EveryRecordLandsAtItsMomentRoundedToTheNearestTick) {
    const auto [type, rate] = GetParam();
    const Bytes file = imfFile(type, Tune);
    const brennock::ImfFile imf = brennock::readImfFile(file, "tune.imf");
    EXPECT_EQ(imf.type, type);
    EXPECT_EQ(imf.records, Tune.size());
    const brennock::RetimedChunk out = brennock::retimedChunk(file, imf, rate, 700);
    const std::vector<Record> got = chunkRecords(out.chunk);
    ASSERT_EQ(got.size(), Tune.size());
    uint64_t source = 0, placed = 0;
    for (size_t i = 0; i < Tune.size(); ++i) {
        EXPECT_EQ(got[i].reg, Tune[i].reg);
        EXPECT_EQ(got[i].value, Tune[i].value);
        source += Tune[i].delay;
        // The moment source/rate seconds is source*700/rate ticks; nearest, halves up.
        const uint64_t moment = (2 * source * 700 + rate) / (2 * rate);
        EXPECT_EQ(placed + got[i].delay, moment) << "record " << i << " at " << rate << " Hz";
        placed += got[i].delay;
    }
    EXPECT_EQ(out.chunkTicks, placed);
    EXPECT_EQ(out.sourceTicks, source);
    EXPECT_FALSE(out.cut);
    EXPECT_EQ(out.paddingRecords, 0u);
    // Within half a tick of the file's length: |placed/700 - source/rate| <= 1/1400.
    const int64_t off = static_cast<int64_t>(placed * rate) - static_cast<int64_t>(source * 700);
    EXPECT_LE(2 * std::abs(off), static_cast<int64_t>(rate));
}

INSTANTIATE_TEST_SUITE_P(BothTypesAtEveryRate, ImfRates,
                         testing::Values(RateCase{ImfType::Type0, 280}, RateCase{ImfType::Type0, 560},
                                         RateCase{ImfType::Type0, 700}, RateCase{ImfType::Type1, 280},
                                         RateCase{ImfType::Type1, 560}, RateCase{ImfType::Type1, 700}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             return std::string(info.param.type == ImfType::Type0 ? "Type0At" : "Type1At") +
                                    std::to_string(info.param.rate);
                         });

// Rounded one by one, 3 ticks at 560 Hz would each be 3.75 -> 4 and the whole run
// would grow by a quarter tick a record; carried, the error never passes half a tick.
TEST(ImfFiles, TheRoundingErrorIsCarriedFromRecordToRecord) {
    const std::vector<Record> even(400, Record{0xA1, 0x57, 3});
    const Bytes file = imfFile(ImfType::Type1, even);
    const brennock::RetimedChunk out = brennock::retimedChunk(file, brennock::readImfFile(file, "f"), 560, 700);
    EXPECT_EQ(out.chunkTicks, 1500u);  // 1200 ticks at 560 Hz are 1500 at 700 Hz, exactly
    std::vector<uint16_t> delays;
    for (const Record& record : chunkRecords(out.chunk)) delays.push_back(record.delay);
    EXPECT_EQ(std::vector<uint16_t>(delays.begin(), delays.begin() + 4), (std::vector<uint16_t>{4, 4, 3, 4}));
}

TEST(ImfFiles, TypeOneAtTheLayoutsRateComesOutByteForByteTagsAndAll) {
    const Bytes tags = {0x1A, 'O', 'p', 'e', 'n', 0,   'A', 'n', 'n', 0, 'l',
                        'o',  'o', 'p', 's', 0,   'M', 'U', 'S', 'E', 0};
    const Bytes file = imfFile(ImfType::Type1, Tune, tags);
    const brennock::ImfFile imf = brennock::readImfFile(file, "tagged.wlf");
    EXPECT_TRUE(imf.tags.present);
    EXPECT_EQ(imf.tags.title, "Open");
    EXPECT_EQ(imf.tags.composer, "Ann");
    EXPECT_EQ(imf.tags.remarks, "loops");
    EXPECT_EQ(imf.tags.program, "MUSE");
    EXPECT_EQ(imf.tail, tags);
    EXPECT_EQ(brennock::retimedChunk(file, imf, 700, 700).chunk, file);
    // A tail that is no tags is kept all the same.
    const Bytes other = imfFile(ImfType::Type1, Tune, {'!', 'I', 'D'});
    EXPECT_FALSE(brennock::readImfFile(other, "f").tags.present);
    EXPECT_EQ(brennock::retimedChunk(other, brennock::readImfFile(other, "f"), 700, 700).chunk, other);
}

TEST(ImfFiles, TheDefaultRateComesFromTheKindOfFile) {
    const brennock::ImfFile type0 = brennock::readImfFile(imfFile(ImfType::Type0, Tune), "f");
    const brennock::ImfFile type1 = brennock::readImfFile(imfFile(ImfType::Type1, Tune), "f");
    EXPECT_EQ(brennock::defaultImfRate(type0, false, 700), 560u);
    EXPECT_EQ(brennock::defaultImfRate(type1, false, 700), 700u);
    EXPECT_EQ(brennock::defaultImfRate(type1, false, 560), 560u);
    EXPECT_EQ(brennock::defaultImfRate(type0, true, 560), 700u);
}

// A type-0 file whose first record writes 0 to register 0 is told by its first word;
// one that starts otherwise is told by its length word failing to fit.
TEST(ImfFiles, TheTypeIsToldFromTheFirstWord) {
    const std::vector<Record> reset = {{0x00, 0x00, 0}, {0xA1, 0x57, 10}, {0xB1, 0x31, 10}};
    EXPECT_EQ(brennock::readImfFile(imfFile(ImfType::Type0, reset), "f").type, ImfType::Type0);
    // 0xA1 0x57 as a length word is 22433 bytes: past the end of 12, so type 0.
    const std::vector<Record> note = {{0xA1, 0x57, 10}, {0xB1, 0x31, 10}, {0xB1, 0x11, 0}};
    EXPECT_EQ(brennock::readImfFile(imfFile(ImfType::Type0, note), "f").type, ImfType::Type0);
    EXPECT_EQ(brennock::readImfFile(imfFile(ImfType::Type1, note), "f").type, ImfType::Type1);
}

// At 280 Hz a full 16-bit delay is 2.5 times as long at 700 Hz: it goes on in writes of
// 0 to register 0.
TEST(ImfFiles, ADelayPastSixteenBitsGoesOnInWritesToRegisterZero) {
    const Bytes file = imfFile(ImfType::Type1, {{0xA1, 0x57, 0xFFFF}, {0xB1, 0x31, 0}});
    const brennock::RetimedChunk out = brennock::retimedChunk(file, brennock::readImfFile(file, "f"), 280, 700);
    const std::vector<Record> got = chunkRecords(out.chunk);
    // 65535 * 2.5 = 163837.5, rounded up to 163838 = 65535 + 65535 + 32768.
    const std::vector<std::tuple<uint8_t, uint8_t, uint16_t>> wanted = {{0xA1, 0x57, 65535},
                                                                        {0x00, 0x00, 65535},
                                                                        {0x00, 0x00, 32768},
                                                                        {0xB1, 0x31, 0}};
    ASSERT_EQ(got.size(), wanted.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(std::make_tuple(got[i].reg, got[i].value, got[i].delay), wanted[i]) << i;
    EXPECT_EQ(out.paddingRecords, 2u);
    EXPECT_EQ(out.chunkTicks, 163838u);
}

// A type-0 file longer than a chunk holds is cut at the last whole record that fits
// the 16-bit length word; what was cut is told.
TEST(ImfFiles, AFileLongerThanAChunkIsCutAtARecord) {
    const std::vector<Record> endless(20000, Record{0xA1, 0x57, 7});
    const Bytes file = imfFile(ImfType::Type0, endless);
    const brennock::RetimedChunk out = brennock::retimedChunk(file, brennock::readImfFile(file, "f"), 700, 700);
    EXPECT_TRUE(out.cut);
    EXPECT_EQ(out.keptRecords, 16383u);
    EXPECT_EQ(out.chunk.size(), 2u + 65532u);
    EXPECT_EQ(out.chunk[0] | out.chunk[1] << 8, 65532);
    EXPECT_EQ(out.chunkTicks, 16383u * 7);
    EXPECT_EQ(out.wholeTicks, 20000u * 7);
}

// A tail that would take the chunk past the 65535 bytes the game reads is left out.
TEST(ImfFiles, ATailThatWouldPassWhatTheGameReadsIsLeftOut) {
    const std::vector<Record> full(16383, Record{0xA1, 0x57, 1});
    const Bytes tail = {0x1A, 'T', 0, 0, 0};
    for (const uint32_t rate : {700u, 560u}) {
        const Bytes file = imfFile(ImfType::Type1, full, tail);
        const brennock::RetimedChunk out = brennock::retimedChunk(file, brennock::readImfFile(file, "f"), rate, 700);
        EXPECT_TRUE(out.tailLeftOut) << rate;
        EXPECT_EQ(out.chunk.size(), 2u + 65532u) << rate;
    }
    const std::vector<Record> shorter(16382, Record{0xA1, 0x57, 1});
    const Bytes file = imfFile(ImfType::Type1, shorter, {0x1A, 'T', 0});
    const brennock::RetimedChunk out = brennock::retimedChunk(file, brennock::readImfFile(file, "f"), 700, 700);
    EXPECT_FALSE(out.tailLeftOut);
    EXPECT_EQ(out.chunk, file);  // 65535 bytes: all of it is read
}

TEST(ImfFiles, DamagedFilesAreRefusedWithTheOffsetOfWhatIsWrong) {
    Bytes cutShort = imfFile(ImfType::Type0, Tune);
    cutShort.pop_back();
    Bytes stray = imfFile(ImfType::Type0, {{0x00, 0x00, 0}, {0xA1, 0x57, 1}, {0xF6, 0x01, 1}});
    Bytes strayInType1 = imfFile(ImfType::Type1, {{0xA1, 0x57, 1}, {0x07, 0x01, 1}});
    Bytes pastTheEnd = imfFile(ImfType::Type1, Tune);
    pastTheEnd.resize(pastTheEnd.size() - 6);  // the length word says 32, 26 bytes follow
    const std::pair<Bytes, std::string> cases[] = {
        {{0x00, 0x00, 0x00}, "bad.imf holds 3 bytes, too few for an IMF file (a record is 4 bytes)"},
        {cutShort,
         "bad.imf is no IMF file: not of type 1 (its first word, a length of 288 bytes, runs past the file's end at "
         "31), "
         "not of type 0 (31 bytes are no whole number of 4-byte records: the last one, at offset 28, is cut short)"},
        {stray,
         "bad.imf is no IMF file: not of type 0 (the record at offset 8 writes register 0xF6, which the OPL2 does not "
         "have)"},
        {strayInType1,
         "bad.imf is no IMF file: not of type 1 (its length word's records write a register that is none of the OPL2's "
         "(0x07 at offset 6)), not of type 0 (10 bytes are no whole number of 4-byte records: the last one, at offset "
         "8, is cut short)"},
        {pastTheEnd,
         "bad.imf is no IMF file: not of type 1 (its first word, a length of 32 bytes, runs past the file's end at "
         "28), "
         "not of type 0 (the record at offset 16 writes register 0x07, which the OPL2 does not have)"},
    };
    for (const auto& [bytes, message] : cases) {
        try {
            brennock::readImfFile(bytes, "bad.imf");
            ADD_FAILURE() << message;
        } catch (const brennock::Failure& failure) {
            EXPECT_EQ(failure.what(), message);
        }
    }
}

}  // namespace
