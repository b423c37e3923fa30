/* The two UART register accesses of the console, kept apart so that host tests can replace them.
 * On the board each is one aligned 32-bit access through KSEG1, so it bypasses the caches and
 * reaches the UART in program order; byte-wide accesses are never made. */
#ifndef CONSOLE_UART_IO_H
#define CONSOLE_UART_IO_H

#include <cstdint>

#include "console/uart_regs.h"

#ifdef CONSOLE_HOST_FAKES
/* Host build: defined by the test fake, which records every access and scripts the status. */
std::uint32_t uart_read(std::uint32_t offset);
void uart_write(std::uint32_t offset, std::uint32_t value);
#else
inline volatile std::uint32_t* uart_reg(std::uint32_t offset)
{
    return reinterpret_cast<volatile std::uint32_t*>(uart::base + offset);
}

inline std::uint32_t uart_read(std::uint32_t offset)
{
    return *uart_reg(offset);
}

inline void uart_write(std::uint32_t offset, std::uint32_t value)
{
    *uart_reg(offset) = value;
}
#endif

#endif
