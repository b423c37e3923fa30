// The RAM that a linked loader's memory map takes, and the refusal when the board has less.
#include "boot/image/memory_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::uint32_t delivered_stack_top = 0x81CCEAE0;  // the reference kernel's link

struct Row {
    const char* name;
    image::MapTop top;
    std::uint64_t needed;  // bytes from physical 0
};
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.name; }

class RamNeeded : public testing::TestWithParam<Row> {};

TEST_P(RamNeeded, IsTheWorkspaceEndAbovePhysicalZero) {
    EXPECT_EQ(image::ram_needed(GetParam().top), GetParam().needed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RamNeeded,
    testing::Values(
        //  name                 stack_top            prob_workspace       lc lp   bytes
        Row{"delivered_lc1_lp2", {delivered_stack_top, delivered_stack_top, 1, 2}, 0x01CD67B8},
        Row{"lc0_lp0", {delivered_stack_top, delivered_stack_top, 0, 0}, 0x01CD13B8},  // 2614 cells
        Row{"lc8_lp4_largest", {delivered_stack_top, delivered_stack_top, 8, 4}, 0x028D07B8},
        // lc and lp count alike: only their sum sizes the table.
        Row{"lc4_lp4_as_lc8_lp0", {delivered_stack_top, delivered_stack_top, 4, 4},
            image::ram_needed({delivered_stack_top, delivered_stack_top, 8, 0})},
        // A table placed below the stack top leaves the stack as the map's end.
        Row{"stack_above_table", {0x81000000, 0x80800000, 0, 0}, 0x01000000}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(CheckRam, TheLastByteMayBeTheLastOfTheRam) {
    // A map that ends exactly at 32 MiB fits; one byte further it does not.
    const std::uint32_t fits = 0x82000000 - image::prob_workspace_bytes(3);
    EXPECT_EQ(image::check_ram({fits, fits, 1, 2}, 32), "");
    const std::string message = image::check_ram({fits + 1, fits + 1, 1, 2}, 32);
    EXPECT_NE(message.find("33554433 bytes"), std::string::npos) << message;
    EXPECT_NE(message.find("(33 MiB, rounded up)"), std::string::npos) << message;
    EXPECT_NE(message.find("lc 1 and lp 2 is 31960 bytes"), std::string::npos) << message;
    EXPECT_NE(message.find("to 0x82000000"), std::string::npos) << message;
    EXPECT_NE(message.find("has 32 MiB"), std::string::npos) << message;
    EXPECT_EQ(image::check_ram({fits + 1, fits + 1, 1, 2}, 33), "");
}

}  // namespace
