#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Libraries/LibraryServices/Id.h"

namespace SlotPoolTest {

// Runs `fn` and checks that it throws exactly `Kind` with `text`.
template <class Kind>
void ExpectThrow(const std::function<void()>& fn, const std::string& text)
{
    try {
        fn();
        ADD_FAILURE() << "no exception, expected \"" << text << "\"";
    } catch (const Kind& e) {
        EXPECT_EQ(std::string(e.what()), text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception kind, text \"" << e.what() << "\"";
    }
}

// Hands out first, first+1, ...
class CountingIdGenerator : public Korvat::IIdGenerator {
public:
    explicit CountingIdGenerator(int32_t first = 0) : next_(first) {}
    Korvat::Id Create() override { return Korvat::Id(next_++); }

private:
    std::atomic<int32_t> next_;
};

}  // namespace SlotPoolTest
