// The demo kernel on the board, entered directly at KERNEL_LOAD_ADDR as the loader would
// enter it: the registers it reports, its checksum, and the UART's scripted line status.
#include "board/board.h"
#include "board_paths.h"
#include "boot/layout.h"
#include "console/uart_regs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes demo_bin() {
    std::ifstream in(DEMO_KERNEL_BIN, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The kernel's own checksum, worked out here: over each big-endian word before the last
// (the expected value), rotate left by one and add the word.
std::uint32_t checksum(const Bytes& image) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 8 <= image.size(); i += 4) {
        const std::uint32_t w = std::uint32_t(image[i]) << 24 | std::uint32_t(image[i + 1]) << 16 |
                                std::uint32_t(image[i + 2]) << 8 | image[i + 3];
        sum = ((sum << 1) | (sum >> 31)) + w;
    }
    return sum;
}

std::string report_line(const std::array<std::uint32_t, 4>& a, std::uint32_t sp, std::uint32_t sum) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "demo kernel: a0=%08x a1=%08x a2=%08x a3=%08x sp=%08x sum=%08x ok\n\r",
                  static_cast<unsigned>(a[0]), static_cast<unsigned>(a[1]), static_cast<unsigned>(a[2]),
                  static_cast<unsigned>(a[3]), static_cast<unsigned>(sp), static_cast<unsigned>(sum));
    return buf;
}

class DemoKernel : public ::testing::TestWithParam<std::array<std::uint32_t, 4>> {};

TEST_P(DemoKernel, ReportsTheArgumentsItWasGiven) {
    board::BoardConfig cfg;
    cfg.args = GetParam();
    board::Board b(cfg);
    const Bytes demo = demo_bin();
    ASSERT_FALSE(demo.empty()) << DEMO_KERNEL_BIN;
    const board::RunResult r = b.boot_raw(demo, KERNEL_LOAD_ADDR);
    ASSERT_EQ(r.end.kind, board::EndKind::halt) << board::to_text(r);
    // sp is the boot monitor's junk, which the kernel reports as it found it.
    EXPECT_EQ(r.console, report_line(GetParam(), 0xDEADBEE1, checksum(demo)));
    // It writes nothing but the UART.
    EXPECT_TRUE(r.changed.empty());
}

INSTANTIATE_TEST_SUITE_P(Board, DemoKernel,
                         ::testing::Values(std::array<std::uint32_t, 4>{0, 0, 0, 0},
                                           std::array<std::uint32_t, 4>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                                           std::array<std::uint32_t, 4>{0x00000001, 0x80000000, 0x12345678, 0x9ABCDEF0}),
                         [](const auto& info) {
                             const auto& a = info.param;
                             char name[48];
                             std::snprintf(name, sizeof name, "args_%08x_%08x_%08x_%08x", static_cast<unsigned>(a[0]),
                                           static_cast<unsigned>(a[1]), static_cast<unsigned>(a[2]),
                                           static_cast<unsigned>(a[3]));
                             return std::string(name);
                         });

TEST(Board, DemoKernelNoticesADamagedImage) {
    Bytes demo = demo_bin();
    const std::string text = "demo kernel";
    const auto at = std::search(demo.begin(), demo.end(), text.begin(), text.end());
    ASSERT_NE(at, demo.end());
    *at = 'e';  // a message byte: the code still runs, and says so
    board::Board b;
    const board::RunResult r = b.boot_raw(demo, KERNEL_LOAD_ADDR);
    EXPECT_EQ(r.console.rfind("eemo kernel: ", 0), 0u) << r.console;
    EXPECT_NE(r.console.find(" bad\n\r"), std::string::npos) << r.console;
}

// ---- The line status script, seen through the demo kernel's UART code ----

std::string accesses(const board::RunResult& r, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n && i < r.uart.size(); ++i) {
        const board::UartAccess& a = r.uart[i];
        s += a.write ? "W" : ((a.value & UART_LSR_THRE) ? "r" : "b");  // read ready / read busy
    }
    return s;
}

struct ScriptCase {
    const char* name;
    board::UartScript script;
    std::string first;    // the first accesses: W a THR write, r a ready LSR read, b a busy one
    std::size_t console;  // bytes on the console
    board::EndKind end;
};

class LineStatus : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(LineStatus, FollowsTheScript) {
    board::BoardConfig cfg;
    cfg.uart = GetParam().script;
    cfg.budget = 200'000;
    board::Board b(cfg);
    const board::RunResult r = b.boot_raw(demo_bin(), KERNEL_LOAD_ADDR);
    EXPECT_EQ(r.end.kind, GetParam().end);
    EXPECT_EQ(accesses(r, GetParam().first.size()), GetParam().first);
    EXPECT_EQ(r.console.size(), GetParam().console);
    for (const board::UartAccess& a : r.uart) {
        EXPECT_EQ(a.size, 4u);
        EXPECT_EQ(a.offset, a.write ? UART_THR : UART_LSR);
    }
}

board::UartScript script(std::uint32_t first, std::uint32_t after, bool never = false, std::uint32_t stuck = 0) {
    board::UartScript s;
    s.busy_first = first;
    s.busy_after_write = after;
    s.never_ready = never;
    s.stuck_after_write = stuck;
    return s;
}

const std::size_t line_size = 90;  // the demo kernel's line, CR included

INSTANTIATE_TEST_SUITE_P(
    Board, LineStatus,
    ::testing::Values(ScriptCase{"ReadyAtOnce", script(0, 0), "rWrrWr", line_size, board::EndKind::halt},
                      ScriptCase{"ReadyAfterTwoReads", script(2, 2), "bbrWbbrrWbbrrW", line_size, board::EndKind::halt},
                      ScriptCase{"SlowOnlyAtFirst", script(2, 0), "bbrWrrWr", line_size, board::EndKind::halt},
                      ScriptCase{"NeverReady", script(0, 0, true), "bbbbbbbb", 0, board::EndKind::budget},
                      ScriptCase{"StuckAfterTheThirdWrite", script(0, 0, false, 3), "rWrrWrrWbbbb", 3,
                                 board::EndKind::budget}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Board, LineStatusWordsAreTheScriptsOwn) {
    board::BoardConfig cfg;
    cfg.uart = script(1, 0);
    cfg.uart.busy_value = ~std::uint32_t(UART_LSR_THRE);  // every bit but THRE: still busy
    cfg.uart.ready_value = UART_LSR_THRE;
    board::Board b(cfg);
    const board::RunResult r = b.boot_raw(demo_bin(), KERNEL_LOAD_ADDR);
    ASSERT_GE(r.uart.size(), 2u);
    EXPECT_EQ(r.uart[0].value, 0xFFFFFFDFu);
    EXPECT_EQ(r.uart[1].value, 0x20u);
    EXPECT_EQ(r.console.size(), line_size);
}

}  // namespace
