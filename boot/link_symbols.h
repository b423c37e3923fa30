/* Addresses that the link description fixes; the code holds them as constants. */
#ifndef BOOT_LINK_SYMBOLS_H
#define BOOT_LINK_SYMBOLS_H

#include <cstdint>

// All defined by the link description (loader.ld.S).
extern "C" {
extern const std::uint8_t payload_start[];  // first byte of the LZMA stream
extern const std::uint8_t payload_end[];    // one past its last byte: the raw image's end
extern std::uint8_t zeroed_data_start[];    // first 32-byte boundary at or after payload_end
extern std::uint8_t zeroed_data_end[];      // zeroed_data_start + 32: bottom of the stack
extern std::uint8_t stack_top[];            // zeroed_data_end + STACK_SIZE
extern std::uint32_t prob_workspace[];      // LZMA probability table, from stack_top upward
}

#endif
