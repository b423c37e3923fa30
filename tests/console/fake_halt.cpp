// Host console_halt: instead of spinning, hands control back to the test that reached it.
#include "console/halt.h"

#include "fakes.h"

extern "C" [[noreturn]] void console_halt()
{
    throw fake::console_halted{};
}
