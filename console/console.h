/* Console output for the boot code: every message reaches the serial console through here. */
#ifndef CONSOLE_CONSOLE_H
#define CONSOLE_CONSOLE_H

/* printf-style output, unbuffered: returns once the UART has taken the last byte.
 * Conversions d D u U o O x X b c s, an optional 'l' right after '%', then in this order the
 * flags '-' and '0', a width and an ignored precision; each argument is one 32-bit word, a
 * string's address for s. A literal run or field longer than 256 characters prints
 * "fatal error in lp_Print!" and stops the system. Called by name from assembly too. */
extern "C" void con_printf(const char* fmt, ...);

#endif
