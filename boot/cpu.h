/* Coprocessor 0 registers, the cache operations and the hazard barrier the loader uses. */
#ifndef BOOT_CPU_H
#define BOOT_CPU_H

/* CP0 register numbers, select 0. */
#define CP0_COUNT    $9
#define CP0_COMPARE  $11
#define CP0_STATUS   $12
#define CP0_CAUSE    $13
#define CP0_CONFIG   $16
#define CP0_WATCHLO  $18
#define CP0_WATCHHI  $19

/* Status: CU0 grants CP0 access in any mode; IE, EXL, ERL and KSU (bits 0-4) make kernel
 * mode with interrupts off once cleared. */
#define ST0_CU0       0x10000000
#define ST0_LOW_BITS  0x0000001F
/* Config: K0 selects the cache attribute of KSEG0; 3 is cacheable, non-coherent, write-back. */
#define CONF_CM_MASK       0x7
#define CONF_CM_CACHABLE_NONCOHERENT 3

/* CACHE instruction operations on the primary caches, by address. */
#define Hit_Invalidate_I     0x10
#define Hit_Writeback_Inv_D  0x15

#ifndef __ASSEMBLER__
#include <cstdint>

namespace cpu {

inline void writeback_inv_dcache_line(std::uint32_t addr) {
    asm volatile("cache %0, 0(%1)" : : "i"(Hit_Writeback_Inv_D), "r"(addr) : "memory");
}

inline void invalidate_icache_line(std::uint32_t addr) {
    asm volatile("cache %0, 0(%1)" : : "i"(Hit_Invalidate_I), "r"(addr) : "memory");
}

/* A branch to itself, for good: nothing is enabled or touched. */
[[noreturn]] inline void halt() {
    asm volatile(".set push\n\t.set noreorder\n1:\tb 1b\n\tnop\n\t.set pop");
    __builtin_unreachable();
}

}  // namespace cpu
#endif

#endif
