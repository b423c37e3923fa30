// Decoding of the few MIPS32 instructions the board watches as they execute.
#ifndef BOARD_MIPS_H
#define BOARD_MIPS_H

#include <cstdint>

namespace board::mips {

constexpr unsigned opcode(std::uint32_t w) { return w >> 26; }
constexpr unsigned rs(std::uint32_t w) { return (w >> 21) & 31; }
constexpr unsigned rt(std::uint32_t w) { return (w >> 16) & 31; }
constexpr unsigned rd(std::uint32_t w) { return (w >> 11) & 31; }
constexpr std::int32_t simm16(std::uint32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); }

// CACHE op, offset(base): the operation sits in the rt field.
constexpr bool is_cache(std::uint32_t w) { return opcode(w) == 0x2F; }
// SYNC stype: SPECIAL with function 0x0F, the type in bits 10..6, all other fields zero.
constexpr bool is_sync(std::uint32_t w) { return (w & 0xFFFFF83F) == 0x0000000F; }
constexpr unsigned sync_stype(std::uint32_t w) { return (w >> 6) & 31; }
// EHB is SLL zero, zero, 3.
constexpr bool is_ehb(std::uint32_t w) { return w == 0x000000C0; }
// MFC0 rt, rd, sel / MTC0 rt, rd, sel: COP0 with rs 0 or 4, bits 10..3 zero.
constexpr bool is_mfc0(std::uint32_t w) { return (w & 0xFFE007F8) == 0x40000000; }
constexpr bool is_mtc0(std::uint32_t w) { return (w & 0xFFE007F8) == 0x40800000; }
constexpr unsigned cp0_sel(std::uint32_t w) { return w & 7; }

constexpr bool watched(std::uint32_t w) {
    return is_cache(w) || is_sync(w) || is_ehb(w) || is_mfc0(w) || is_mtc0(w);
}

// Instructions with a delay slot: the branches and jumps of MIPS32 (likely forms included).
constexpr bool has_delay_slot(std::uint32_t w) {
    switch (opcode(w)) {
    case 0x00: return (w & 0x3E) == 0x08;           // JR, JALR
    case 0x01: return (rt(w) & 0x0C) == 0;          // BLTZ..BGEZL (0-3), BLTZAL..BGEZALL (16-19)
    case 0x02: case 0x03:                           // J, JAL
    case 0x04: case 0x05: case 0x06: case 0x07:     // BEQ, BNE, BLEZ, BGTZ
    case 0x14: case 0x15: case 0x16: case 0x17:     // the likely forms
        return true;
    case 0x11: return rs(w) == 0x08;                // BC1F/BC1T
    default: return false;
    }
}

// A branch to itself: BEQ rX, rX, -1 (the "b ." of the loader's halts) or J to its own address.
constexpr bool is_self_branch(std::uint32_t w, std::uint32_t addr) {
    if (opcode(w) == 0x04 && rs(w) == rt(w) && (w & 0xFFFF) == 0xFFFF)
        return true;
    return opcode(w) == 0x02 && ((w & 0x03FFFFFF) << 2) == (addr & 0x0FFFFFFC);
}

}  // namespace board::mips

#endif
