// The console's real target code, cross-compiled into the console demo and run on the board,
// against the host build of the same sources: the same rows give the same console bytes and
// the same UART accesses in the same order.
#include "board/board.h"
#include "board_paths.h"
#include "boot/layout.h"
#include "console/console.h"
#include "console/uart_regs.h"
#include "fakes.h"
#include "rows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Access {
    bool write;
    std::uint32_t offset;
    std::uint32_t value;  // THR writes only: reads differ in the status word each side returns
    bool operator==(const Access& o) const { return write == o.write && offset == o.offset && value == o.value; }
};

std::string describe(const std::vector<Access>& a, std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < a.size() && i < from + 12; ++i)
        s += a[i].write ? "W:" + std::to_string(a[i].value) + " " : "R@" + std::to_string(a[i].offset) + " ";
    return s;
}

#define HOST_ROW(...) con_printf(__VA_ARGS__);

TEST(ConsoleOnBoard, MatchesTheHostBuild) {
    // Host: the rows through the recording fakes, with a UART that is always ready.
    fake::uart_reset();
    bool halted = false;
    try {
        CONSOLE_DEMO_ROWS(HOST_ROW)
    } catch (const fake::console_halted&) {
        halted = true;
    }
    ASSERT_TRUE(halted) << "the last row ends in the fatal stop";
    std::vector<Access> host;
    for (const fake::uart_access& a : fake::uart_accesses())
        host.push_back({a.write, a.offset, a.write ? a.value : 0});

    // Board: the console demo, entered at its first byte.
    std::ifstream in(CONSOLE_DEMO_BIN, std::ios::binary);
    const std::vector<std::uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(program.empty()) << CONSOLE_DEMO_BIN;
    board::BoardConfig cfg;
    cfg.budget = 50'000'000;
    board::Board b(cfg);
    const board::RunResult r = b.boot_raw(program, LOADER_LINK_ADDR);
    ASSERT_EQ(r.end.kind, board::EndKind::halt) << board::to_text(r);
    std::vector<Access> target;
    for (const board::UartAccess& a : r.uart) {
        EXPECT_EQ(a.size, 4u);
        target.push_back({a.write, a.offset, a.write ? a.value : 0});
    }

    EXPECT_EQ(r.console, fake::wire());
    EXPECT_NE(r.console.find("fatal error in lp_Print!"), std::string::npos);
    ASSERT_EQ(target.size(), host.size());
    for (std::size_t i = 0; i < host.size(); ++i)
        ASSERT_EQ(target[i], host[i]) << "access " << i << ": board " << describe(target, i) << "/ host "
                                      << describe(host, i);
}

}  // namespace
