/* The loader's main routine and the contract the start-up code relies on. */
#ifndef BOOT_BOOT_H
#define BOOT_BOOT_H

#include <cstdint>

extern "C" {
// Entered once, by a jump from startup, with a0-a3 as the boot monitor left them and
// sp = stack_top - 16. startup depends on this exact signature.
[[noreturn]] void boot_kernel(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3);

// Jumps to entry with a0-a3 and sp = stack_top - 16 (kernel_entry.S).
[[noreturn]] void start_kernel(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                               std::uint32_t entry);
}

#endif
