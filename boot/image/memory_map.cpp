// RAM rule for the image build: the loader fills its probability workspace without a bound
// check, so a table that runs past the board's RAM faults the boot before the kernel starts.
#include "boot/image/memory_map.h"

#include "boot/layout.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace image {
namespace {

constexpr std::uint64_t mib = 1u << 20;
constexpr std::uint64_t kseg0_base = KSEG0ADDR(0);  // physical 0

}  // namespace

std::uint64_t map_end(const MapTop& top) {
    return std::max<std::uint64_t>(top.stack_top,
                                   std::uint64_t{top.prob_workspace} +
                                       prob_workspace_bytes(top.lc + top.lp));
}

std::uint64_t ram_needed(const MapTop& top) {
    const std::uint64_t end = map_end(top);
    return end > kseg0_base ? end - kseg0_base : 0;
}

std::string check_ram(const MapTop& top, unsigned ram_mib) {
    const std::uint64_t needed = ram_needed(top);
    if (needed <= ram_mib * mib) return {};
    char text[400];
    std::snprintf(text, sizeof text,
                  "the image needs %" PRIu64 " bytes of RAM from physical 0 (%" PRIu64
                  " MiB, rounded up): its probability workspace for lc %u and lp %u is %" PRIu32
                  " bytes, from 0x%08" PRIX32 " to 0x%08" PRIX64
                  "; the board has %u MiB: give --ram for a larger board, or lower lc + lp",
                  needed, (needed + mib - 1) / mib, top.lc, top.lp,
                  prob_workspace_bytes(top.lc + top.lp), top.prob_workspace, map_end(top) - 1,
                  ram_mib);
    return text;
}

}  // namespace image
