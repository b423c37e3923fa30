// Main routine: announce, decode the kernel, synchronise the caches over it, start it.
#include "boot/boot.h"

#include "boot/cpu.h"
#include "boot/decompress.h"
#include "boot/layout.h"
#include "boot/zeroed.h"
#include "console/console.h"

namespace {

// Writes the decoded kernel back from the data cache and drops any stale instructions
// over it, line by line by address; the last line is the one holding the last byte.
void sync_kernel_caches(std::uint32_t base, std::uint32_t size) {
    constexpr std::uint32_t line_mask = ~(CACHE_LINE_SIZE - 1);
    std::uint32_t line = base & line_mask;
    const std::uint32_t last = (base + size - 1) & line_mask;
    for (;;) {
        cpu::writeback_inv_dcache_line(line);
        cpu::invalidate_icache_line(line);
        if (line == last)
            break;
        line += CACHE_LINE_SIZE;
    }
}

[[noreturn]] void halt_with(const char* message) {
    con_printf(message);
    con_printf("\nSystem halted!\n");
    cpu::halt();
}

}  // namespace

extern "C" void boot_kernel(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3) {
    con_printf("\n\nBrenvik kernel loader for AR7XXX/AR9XXX\n");
    con_printf("Copyright (C) 2026 the Brenvik loader developers\n");

    if (read_stream_header() != HeaderStatus::ok)
        halt_with("Incorrect LZMA stream properties!\n");

    con_printf("Decompressing kernel... ");
    if (decode_kernel() != DecodeStatus::ok) {
        con_printf("failed, ");
        halt_with("data error!\n");
    }
    con_printf("done!\n");

    const std::uint32_t entry = kernel_load_addr;
    sync_kernel_caches(entry, kernel_size);
    con_printf("Starting kernel at %08x...\n\n", entry);
    start_kernel(a0, a1, a2, a3, entry);
}
