/* The console's endless stop on the board: nothing follows a fatal formatter error. */
#include "console/halt.h"

extern "C" [[noreturn]] void console_halt()
{
    for (;;) {
    }
}
