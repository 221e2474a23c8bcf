// Big tables' storage: mapped in whole huge pages, unmapped when given back, and room past a
// table's end handed back without moving it.
#include "platform/LargePageAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A block is mapped in whole huge pages and unmapped as soon as it is given back.
TEST(LargePages, EveryBlockGoesBackWhole)
{
    const size_t before = LargePages::mappedBytes();
    const size_t megabyte = size_t(1) << 20;
    void *block = LargePages::take(6 * megabyte - 100);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (2 * megabyte), 0u);
    EXPECT_EQ(LargePages::mappedBytes(), before + 6 * megabyte);
    static_cast<char *>(block)[6 * megabyte - 1] = 2;
    LargePages::give(block, 6 * megabyte - 100);
    EXPECT_EQ(LargePages::mappedBytes(), before);
}

// The kernel's flags of the mapping an address lies in ("hg": huge pages asked for, "nh": not).
std::string mappingFlags(const void *address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        if (std::istringstream(line) >> std::hex >> from >> dash >> to && dash == '-')
            inside = at >= from && at < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

// Room handed back past a table's end reads as fresh memory; the huge page the table ends in
// and all after it keep to small pages, so the kernel does not merge the room back in, while
// the whole huge pages before stay as they were.
TEST(LargePages, RoomHandedBackReadsFreshAndStaysOffHugePages)
{
    const size_t megabyte = size_t(1) << 20;
    const size_t bytes = 8 * megabyte, used = 5 * megabyte + 100;
    auto *block = static_cast<unsigned char *>(LargePages::take(bytes));
    std::fill_n(block, bytes, 0xff);
    LargePages::releaseBeyond(block, bytes, used);
    EXPECT_TRUE(std::all_of(block, block + used, [](unsigned char c) { return c == 0xff; }));
    EXPECT_TRUE(std::all_of(block + 5 * megabyte + 4096, block + bytes, [](unsigned char c) { return c == 0; }));
    const std::string whole = mappingFlags(block), end = mappingFlags(block + used);
    EXPECT_NE(whole.find(" hg"), std::string::npos) << whole;
    EXPECT_EQ(whole.find(" nh"), std::string::npos) << whole;
    EXPECT_NE(end.find(" nh"), std::string::npos) << end;
    EXPECT_EQ(mappingFlags(block + 4 * megabyte), end);
    LargePages::give(block, bytes);
}

} // namespace
