/*
 * Checks the simulated board's exchange lock in two ways. Two threads working one board must each
 * read back their own values, and the board must count no overlapping exchanges. An exchange held
 * open on one board must not stop a write on a second board.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "softboard/LinkedBoard.h"

using SoftBoard::LinkedBoard;

TEST(DeviceLock, TwoThreadsOnOneBoardNeverInterleaveAnExchange)
{
    LinkedBoard b;
    constexpr int kRounds = 300;
    // Each thread works in its own address range, so any wrong read-back means another thread's
    // frames broke into the exchange.
    auto worker = [&](uint32_t base) {
        int wrong = 0;
        std::vector<ProtocolAddressDataPair_Struct> pairs;
        for (uint32_t i = 0; i < 100; ++i)
            pairs.push_back({base + 0x1000 + i, static_cast<uint16_t>(i)});
        std::vector<uint16_t> words;
        for (int i = 0; i < kRounds; ++i) {
            const auto value = static_cast<uint16_t>(base + i);
            if (!b.protocol.MemWrite(base, value) || b.protocol.MemRead(base) != value)
                ++wrong;
            // Exchanges of several frames hold the lock across them.
            if (i % 50 == 0) {
                b.protocol.BigMemBulkWrite(100, pairs);
                b.protocol.MemReadDma(base + 4000, 200, words);
            }
        }
        return wrong;
    };
    auto other = std::async(std::launch::async, worker, 0x100000u);
    EXPECT_EQ(worker(0x108000u), 0);
    EXPECT_EQ(other.get(), 0);
    EXPECT_EQ(b.board().Overlaps(), 0u);
}

TEST(DeviceLock, TwoBoardsRunInParallel)
{
    LinkedBoard held;
    LinkedBoard free;
    held.chip().Poke(0x20, 0x4242);
    held.board().HoldNext(0x81);
    // This read stops inside its exchange, holding its board's lock.
    auto reader = std::async(std::launch::async, [&] { return held.protocol.MemRead(0x20); });
    held.board().WaitHeld();

    auto writer = std::async(std::launch::async, [&] { return free.protocol.MemWrite(0x30, 7); });
    // A bound against a hang only: the write needs no time of its own.
    const bool done = writer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Resume comes before the assert so the held read can finish; otherwise the async future's
    // destructor would wait on it forever.
    held.board().Resume();
    ASSERT_TRUE(done) << "an exchange on one board waited for another board";
    EXPECT_TRUE(writer.get());
    EXPECT_EQ(reader.get(), 0x4242);
    EXPECT_EQ(free.chip().Peek(0x30), 7);
}
