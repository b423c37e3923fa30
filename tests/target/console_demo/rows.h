/* The formatter rows the console demo prints on the board, each one con_printf call; the
 * host test makes the same calls and compares. Every argument is one 32-bit word. */
#ifndef TESTS_TARGET_CONSOLE_DEMO_ROWS_H
#define TESTS_TARGET_CONSOLE_DEMO_ROWS_H

#include "boot/layout.h"

#include <cstdint>

/* ROW(format, arguments...) for each row, in order. The last row ends in the fatal stop. */
#define CONSOLE_DEMO_ROWS(ROW)                                      \
    ROW("\n\nBrenvik kernel loader for AR7XXX/AR9XXX\n")            \
    ROW("Starting kernel at %08x...\n\n", KERNEL_LOAD_ADDR)         \
    ROW("[%d] [%d] [%u]\n", INT32_MIN, -1, 0xFFFFFFFFu)             \
    ROW("[%x %X %o %b]\n", 0xABCDu, 0xABCDu, 8u, 5u)                \
    ROW("[%08lx] [%l05d] [%05d] [%-5d]\n", 7, -42, -42)              \
    ROW("[%s] [%5s] [%-5s] [%c%c]\n", "abc", "ab", "ab", 'o', 'k') \
    ROW("[%5%] [%q] [%4294967301d]\n", 7)                           \
    ROW("%3c|%-3c|\n", 0, 0)                                        \
    ROW("%256d\n", 1)                                               \
    ROW("xy%257d", 1)

#endif
