/* UART transmitter: puts one character on the serial console. */
#ifndef CONSOLE_UART_H
#define CONSOLE_UART_H

#include <cstdint>

/* Bits 7..0 of c are the character; the whole word goes to the transmit holding register, whose
 * UART ignores bits 31..8, so a sign-extended byte puts the same character on the line.
 * Returns once the holding register is empty again. No time-out: a UART that never shows
 * the holding register empty keeps the caller here for good. */
extern "C" void uart_tx_byte(std::int32_t c);

#endif
