/* Memory map of the loader: the one place its fixed addresses and sizes are defined.
 * Included by C++, by assembly, by the link description and by the host tools. */
#ifndef BOOT_LAYOUT_H
#define BOOT_LAYOUT_H

#define LOADER_LINK_ADDR   0x81800000  /* where the loader runs after the start-up */
#define KERNEL_LOAD_ADDR   0x80060000  /* where the image is loaded and the kernel decoded */
#define STACK_SIZE         0x2000      /* 8 KiB above the zeroed data */
#define ZEROED_DATA_SIZE   32          /* eight words */
#define CACHE_LINE_SIZE    32
#define KERNEL_SIZE_MAX    (LOADER_LINK_ADDR - KERNEL_LOAD_ADDR)  /* 0x17A0000 */

/* Unmapped segments: KSEG0 is cached, KSEG1 the uncached alias of the same RAM. */
#define CPHYSADDR(a)       ((a) & 0x1FFFFFFF)
#define KSEG0ADDR(a)       (CPHYSADDR(a) | 0x80000000)
#define KSEG1ADDR(a)       (CPHYSADDR(a) | 0xA0000000)

#ifndef __ASSEMBLER__
#include <cstdint>
namespace layout {
constexpr std::uint32_t loader_link_addr = LOADER_LINK_ADDR;
constexpr std::uint32_t kernel_load_addr = KERNEL_LOAD_ADDR;
constexpr std::uint32_t stack_size = STACK_SIZE;
constexpr std::uint32_t zeroed_data_size = ZEROED_DATA_SIZE;
constexpr std::uint32_t cache_line_size = CACHE_LINE_SIZE;
constexpr std::uint32_t kernel_size_max = KERNEL_SIZE_MAX;
static_assert(kernel_size_max == 0x17A0000);

// The LZMA probability workspace from stack_top: 32-bit cells for the decoder's fixed
// models, and one literal coder of 0x300 cells for each of the 2^(lc + lp) contexts.
constexpr std::uint32_t prob_workspace_cells(std::uint32_t lc_lp) { return 0x736 + (0x300u << lc_lp); }
constexpr std::uint32_t prob_workspace_bytes(std::uint32_t lc_lp) { return 4 * prob_workspace_cells(lc_lp); }
}  // namespace layout
#endif

#endif
