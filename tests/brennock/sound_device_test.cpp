// SPDX-License-Identifier: MIT
// The queue between the player and the device's thread: the device gets exactly the
// samples pushed, in order, whatever the sizes on either side; it waits for samples
// the player still owes rather than play a gap; a pause gives silence and keeps the
// samples; the end and a stop give silence and never leave either side waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "sound_device.h"

namespace brennock {
namespace {

std::vector<int16_t> ramp(size_t count, int16_t from = 1) {
    std::vector<int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), from);
    return samples;
}

struct SizesCase {
    size_t capacity;
    size_t pushed;  // the player's blocks
    size_t taken;   // the device's buffers
};

TEST(SampleQueue, GivesTheDeviceEverySampleInOrderWhateverTheSizes) {
    for (const SizesCase& c : {SizesCase{16, 5, 7}, SizesCase{16, 64, 3}, SizesCase{8, 3, 8}, SizesCase{8, 3, 20},
                               SizesCase{1024, 4096, 1000}}) {
        SCOPED_TRACE(std::to_string(c.capacity) + " " + std::to_string(c.pushed) + " " + std::to_string(c.taken));
        SampleQueue queue(c.capacity);
        const std::vector<int16_t> samples = ramp(5000);
        std::vector<int16_t> heard;
        std::thread device([&] {
            std::vector<int16_t> buffer(c.taken);
            while (heard.size() < samples.size()) {
                queue.take(buffer.data(), buffer.size());
                heard.insert(heard.end(), buffer.begin(), buffer.end());
            }
        });
        for (size_t at = 0; at < samples.size();) {
            const size_t count = std::min(c.pushed, samples.size() - at);
            const size_t pushed = queue.push(samples.data() + at, count);
            at += pushed;
            if (pushed < count) queue.waitForRoom(20);
        }
        queue.finish();
        EXPECT_TRUE(queue.waitUntilTaken(5000));
        device.join();
        ASSERT_GE(heard.size(), samples.size());
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), heard.begin()));
        EXPECT_TRUE(std::all_of(heard.begin() + static_cast<long>(samples.size()), heard.end(),
                                [](int16_t sample) { return sample == 0; }));
        EXPECT_EQ(queue.taken(), samples.size());
    }
}

TEST(SampleQueue, APauseGivesSilenceAndKeepsTheSamples) {
    SampleQueue queue(64);
    const std::vector<int16_t> samples = ramp(10);
    ASSERT_EQ(queue.push(samples.data(), samples.size()), 10u);
    queue.setPaused(true);
    std::vector<int16_t> buffer(4, 7);
    queue.take(buffer.data(), buffer.size());  // does not wait: silence
    EXPECT_EQ(buffer, std::vector<int16_t>(4, 0));
    EXPECT_EQ(queue.taken(), 0u);
    queue.setPaused(false);
    queue.take(buffer.data(), buffer.size());
    EXPECT_EQ(buffer, std::vector<int16_t>({1, 2, 3, 4}));
}

TEST(SampleQueue, TheDeviceWaitsForWhatThePlayerOwesAndAStopEndsTheWait) {
    SampleQueue queue(64);
    std::vector<int16_t> buffer(8, 7);
    std::atomic<bool> returned{false};
    std::thread device([&] {
        queue.take(buffer.data(), buffer.size());
        returned = true;
    });
    const std::vector<int16_t> three = ramp(3);
    queue.push(three.data(), three.size());  // fewer than the buffer: it takes them and waits
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(queue.taken(), 3u);
    EXPECT_FALSE(returned);
    queue.stop();
    device.join();
    EXPECT_EQ(buffer, std::vector<int16_t>({1, 2, 3, 0, 0, 0, 0, 0}));
    // Once stopped, nothing more goes in and the player never waits for room.
    EXPECT_EQ(queue.push(three.data(), three.size()), 0u);
    queue.waitForRoom(10000);
    EXPECT_TRUE(queue.waitUntilTaken(10000));
}

}  // namespace
}  // namespace brennock
