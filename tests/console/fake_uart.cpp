// Recording UART fake for the host build of the console (replaces console/uart_io.h's accesses).
#include "fakes.h"

#include <cstdio>

#include "console/uart_io.h"

namespace fake {
namespace {

struct uart_state {
    std::vector<std::uint32_t> script;
    std::uint32_t then = UART_LSR_THRE;
    // Counts LSR reads only; it is the index of the next word in script.
    std::size_t reads = 0;
    int busy_in_a_row = 0;
    std::vector<uart_access> accesses;
};

uart_state& state()
{
    static uart_state s;
    return s;
}

}  // namespace

void uart_reset(std::vector<std::uint32_t> script, std::uint32_t then)
{
    state() = uart_state{std::move(script), then, 0, 0, {}};
}

// The reference is to the live recording: later accesses and uart_reset change what it shows.
const std::vector<uart_access>& uart_accesses()
{
    return state().accesses;
}

std::vector<std::uint32_t> thr_words()
{
    std::vector<std::uint32_t> words;
    for (const uart_access& a : state().accesses) {
        if (a.write && a.offset == UART_THR) {
            words.push_back(a.value);
        }
    }
    return words;
}

std::string wire()
{
    std::string bytes;
    for (std::uint32_t w : thr_words()) {
        bytes.push_back(static_cast<char>(w & 0xFF));
    }
    return bytes;
}

std::string trace()
{
    std::string text;
    const std::vector<uart_access>& all = state().accesses;
    for (std::size_t i = 0; i < all.size();) {
        const uart_access& a = all[i];
        char item[48];
        if (!a.write && a.offset == UART_LSR) {
            std::size_t run = 1;
            while (i + run < all.size() && !all[i + run].write && all[i + run].offset == UART_LSR) {
                ++run;
            }
            // A shorter run is written one R per pass; the rest, counted again, is shorter still
            // and never turns into R*count. Five reads give R R R R R, six give R*6.
            if (run > 5) {
                std::snprintf(item, sizeof item, "R*%zu", run);
                i += run;
            } else {
                std::snprintf(item, sizeof item, "R");
                ++i;
            }
        } else if (a.write && a.offset == UART_THR) {
            std::snprintf(item, sizeof item, "W:%08X", static_cast<unsigned>(a.value));
            ++i;
        } else {
            std::snprintf(item, sizeof item, "%s@%02X:%08X", a.write ? "write" : "read",
                          static_cast<unsigned>(a.offset), static_cast<unsigned>(a.value));
            ++i;
        }
        if (!text.empty()) {
            text += ' ';
        }
        text += item;
    }
    return text;
}

}  // namespace fake

// Reads of other registers return 0, use up no script word and leave the busy count alone.
std::uint32_t uart_read(std::uint32_t offset)
{
    fake::uart_state& s = fake::state();
    std::uint32_t value = 0;
    if (offset == UART_LSR) {
        // Past the script's end `then` repeats: a script of two words serves reads 0 and 1, and
        // read 2 onwards gets `then`.
        value = s.reads < s.script.size() ? s.script[s.reads] : s.then;
        ++s.reads;
    }
    // Recorded before the limit is tested, so the read that throws is in the trace as well.
    s.accesses.push_back({false, offset, value});
    if (offset == UART_LSR) {
        // One word with THRE starts the count again, so only an unbroken run of 1000 busy reads
        // throws.
        s.busy_in_a_row = (value & UART_LSR_THRE) ? 0 : s.busy_in_a_row + 1;
        if (s.busy_in_a_row >= fake::uart_poll_limit) {
            throw fake::uart_stuck{};
        }
    }
    return value;
}

void uart_write(std::uint32_t offset, std::uint32_t value)
{
    fake::state().accesses.push_back({true, offset, value});
}
