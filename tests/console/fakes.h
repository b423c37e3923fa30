// Host stand-ins for the console's two hardware seams: the UART register accesses and the
// endless stop. The UART fake records every access in order and plays a script of line-status
// words; both fakes end a test that would otherwise wait or spin forever by throwing.
#ifndef TESTS_CONSOLE_FAKES_H
#define TESTS_CONSOLE_FAKES_H

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

// Thrown by the UART fake once LSR has been read this many times in a row without THRE: the
// routine under test would wait for good on a real board.
constexpr int uart_poll_limit = 1000;
struct uart_stuck {};

// Thrown by the host console_halt: the formatter reached its fatal stop.
struct console_halted {};

struct uart_access {
    bool write;
    std::uint32_t offset;
    std::uint32_t value;  // the word written, or the word a read returned
};

// Starts a fresh recording. LSR reads return the words of script in turn, then `then` forever.
void uart_reset(std::vector<std::uint32_t> script = {}, std::uint32_t then = 0x20);

const std::vector<uart_access>& uart_accesses();

// The words written to THR, in order, and their low bytes: what the line carries.
std::vector<std::uint32_t> thr_words();
std::string wire();

// The access trace as text, e.g. "R R W:00000041 R" or "R W:00000041 R*1000": R is an LSR read
// (more than five in a row as R*count), W:<word> a THR write; anything else is shown with its
// offset so that it stands out.
std::string trace();

}  // namespace fake

#endif
