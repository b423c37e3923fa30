/* Register map of the SoC's 16550-style UART: 4-byte stride, one aligned 32-bit word a register. */
#ifndef CONSOLE_UART_REGS_H
#define CONSOLE_UART_REGS_H

#define UART_BASE      0xB8020000  /* KSEG1, uncached: physical 0x18020000 */
#define UART_THR       0x00        /* transmit holding register (16550 register 0), written */
#define UART_LSR       0x14        /* line status register (16550 register 5), read */
#define UART_LSR_THRE  0x20        /* LSR bit 5: the transmit holding register is empty */

#ifndef __ASSEMBLER__
#include <cstdint>
namespace uart {
constexpr std::uint32_t base = UART_BASE;
constexpr std::uint32_t thr = UART_THR;
constexpr std::uint32_t lsr = UART_LSR;
constexpr std::uint32_t lsr_thre = UART_LSR_THRE;
}  // namespace uart
#endif

#endif
