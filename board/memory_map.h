// The board's physical address map: what is where, and what kind of thing it is.
#ifndef BOARD_MEMORY_MAP_H
#define BOARD_MEMORY_MAP_H

#include "boot/layout.h"
#include "console/uart_regs.h"

#include <cstdint>

namespace board {

enum class Kind { ram, uart };

struct Device {
    const char* name;
    std::uint32_t base;  // physical
    std::uint32_t size;  // 0: set by the configuration
    Kind kind;
};

// KSEG0 and KSEG1 both reach these through their physical addresses. The UART's window is
// one emulator page; only its first registers exist, the dispatcher refuses the rest.
constexpr Device memory_map[] = {
    {"ram", 0x00000000, 0, Kind::ram},
    {"uart", CPHYSADDR(UART_BASE), 0x1000, Kind::uart},
};

constexpr std::uint32_t uart_phys = CPHYSADDR(UART_BASE);
// RAM must end below the first device.
constexpr std::uint32_t ram_limit = uart_phys;

constexpr bool in_kseg01(std::uint32_t addr) { return addr >= 0x80000000u && addr < 0xC0000000u; }

}  // namespace board

#endif
