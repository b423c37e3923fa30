/* Formatter: walks a format and hands its text, chunk by chunk, to the console writer. */
#ifndef CONSOLE_FORMAT_H
#define CONSOLE_FORMAT_H

#include <cstdarg>

#include "console/console.h"

/* The arguments of one con_printf call, taken one at a time in the order given. Every argument
 * is a 32-bit word; a string's address is fetched as a pointer so that a 64-bit host reads the
 * same arguments as the board, where a pointer is a 32-bit word too. */
struct arg_cursor {
    std::va_list list;
};

/* Formats fmt with the words from args and sends the result through con_write, ending with a
 * one-byte NUL chunk that the writer drops. Never returns after the fatal stop. */
extern "C" void lp_Print(const char* fmt, arg_cursor* args);

#endif
