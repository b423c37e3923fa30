// UART transmitter: the order of register accesses under ready, late and never-ready status.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "console/uart.h"
#include "case_name.h"
#include "console/uart_regs.h"
#include "fakes.h"

namespace {

// Drives uart_tx_byte against a fake UART whose LSR answers are scripted per row, then compares
// the recorded register accesses with the row's trace. The traces require polling until THRE
// shows, one THR write, and polling until THRE shows again, so both waits are pinned for each
// byte.
constexpr std::uint32_t thre = UART_LSR_THRE;
constexpr std::uint32_t all_but_thre = 0xFFFFFFFF & ~thre;
constexpr std::uint32_t busy = 0x00;

struct uart_case {
    const char* name;
    std::vector<std::uint32_t> lsr;  // LSR words read in turn...
    // Keeps answering after the list runs out; a value without THRE here makes a wait endless.
    std::uint32_t lsr_then;          // ...then this one for good
    std::vector<std::int32_t> sent;  // arguments of successive uart_tx_byte calls
    const char* trace;               // R: LSR read, W: THR write with the word stored
    bool stuck;                      // the routine would wait for good
};

// gtest finds this by argument-dependent lookup; without it a failing row would be printed as raw
// bytes.
void PrintTo(const uart_case& c, std::ostream* os)
{
    *os << c.name;
}

// For {busy, busy, thre, busy, busy} then thre, the third read permits the write and the sixth
// ends the second wait: three R, W, three R.
const uart_case uart_cases[] = {
    {"ready at once", {}, thre, {'A'}, "R W:00000041 R", false},
    {"two in a row", {}, thre, {'o', 'k'}, "R W:0000006F R R W:0000006B R", false},
    {"every status bit but THRE is busy", {all_but_thre, all_but_thre}, thre, {'A'}, "R R R W:00000041 R", false},
    {"THRE alone is ready", {}, thre, {'A'}, "R W:00000041 R", false},
    {"all status bits set is ready", {}, 0xFFFFFFFF, {'A'}, "R W:00000041 R", false},
    {"empty first at the third read", {busy, busy, thre, busy, busy}, thre, {'A'}, "R R R W:00000041 R R R", false},
    {"late after the write only", {thre, busy, busy, busy, busy}, thre, {'A'}, "R W:00000041 R R R R R", false},
    {"-128 is stored as the whole word", {}, thre, {-128}, "R W:FFFFFF80 R", false},
    {"0x80 widened with zeros", {}, thre, {0x80}, "R W:00000080 R", false},
    {"upper bits are neither masked nor tested", {}, thre, {0x12345641}, "R W:12345641 R", false},
    {"NUL is written like any other byte", {}, thre, {0}, "R W:00000000 R", false},
    {"LF goes alone, no CR added", {}, thre, {'\n'}, "R W:0000000A R", false},
    {"never ready before the write: no write", {}, busy, {'A'}, "R*1000", true},
    {"never ready after the write: one write", {thre}, all_but_thre, {'A'}, "R W:00000041 R*1000", true},
};

class UartTx : public ::testing::TestWithParam<uart_case> {};

TEST_P(UartTx, AccessOrder)
{
    const uart_case& c = GetParam();
    fake::uart_reset(c.lsr, c.lsr_then);
    bool stuck = false;
    // The exception is what ends an endless poll; catching it here lets the trace up to that point
    // still be compared.
    try {
        for (std::int32_t ch : c.sent) {
            uart_tx_byte(ch);
        }
    } catch (const fake::uart_stuck&) {
        stuck = true;
    }
    EXPECT_EQ(fake::trace(), c.trace);
    EXPECT_EQ(stuck, c.stuck);
}

// gtest accepts only letters, digits and underscores in these names and requires them to be
// unique, so row names must stay distinct after conversion.
INSTANTIATE_TEST_SUITE_P(Console, UartTx, ::testing::ValuesIn(uart_cases),
                         [](const auto& info) { return casename::from_text(info.param.name); });

}  // namespace
