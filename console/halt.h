/* The console's one endless stop, reached from the formatter's fatal error. */
#ifndef CONSOLE_HALT_H
#define CONSOLE_HALT_H

/* On the board: a branch to itself, forever, with interrupts still off from the start-up.
 * Host tests link their own definition, which hands control back to the test. */
extern "C" [[noreturn]] void console_halt();

#endif
