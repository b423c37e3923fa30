// Console demo: the console library's real code on the board, printing the rows of rows.h.
#include "console/console.h"
#include "rows.h"

#define PRINT_ROW(...) con_printf(__VA_ARGS__);

// Entered from start.S with a stack; the last row ends in the console's own fatal stop.
extern "C" [[noreturn]] void console_demo_main() {
    CONSOLE_DEMO_ROWS(PRINT_ROW)
    for (;;) {
    }
}
