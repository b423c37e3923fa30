// The top of the loader's memory map at run time and the RAM it takes: the probability
// workspace above the stack is the highest region, and its size follows from lc + lp.
#ifndef BOOT_IMAGE_MEMORY_MAP_H
#define BOOT_IMAGE_MEMORY_MAP_H

#include "boot/layout.h"

#include <cstdint>
#include <string>

namespace image {

// The board's RAM from physical 0 when nothing else is said; the board model's default too.
constexpr unsigned default_ram_mib = 32;

// The probability table's size for lc + lp, as the loader fills it.
using layout::prob_workspace_bytes;
using layout::prob_workspace_cells;

// The regions of a linked loader that lie highest, from its symbols.
struct MapTop {
    std::uint32_t stack_top, prob_workspace;  // KSEG0 addresses
    unsigned lc, lp;                          // from the payload's properties byte
};

// One past the map's last byte, a KSEG0 address (64 bits: a broken link may overflow 32).
std::uint64_t map_end(const MapTop& top);

// Bytes of RAM from physical 0 that the map reaches.
std::uint64_t ram_needed(const MapTop& top);

// Empty when the map fits a board with `ram_mib` MiB of RAM from physical 0; otherwise
// the reason, naming the RAM needed in bytes and MiB.
std::string check_ram(const MapTop& top, unsigned ram_mib);

}  // namespace image

#endif
