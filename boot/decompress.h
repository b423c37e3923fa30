/* Reading the payload's stream header and decoding the kernel into place. */
#ifndef BOOT_DECOMPRESS_H
#define BOOT_DECOMPRESS_H

#include <cstdint>

enum class HeaderStatus : std::uint32_t { ok, bad_properties };
enum class DecodeStatus : std::uint32_t { ok, data_error };

extern "C" {
// The next payload byte, zero-extended; no bound check (header bytes only).
std::uint32_t stream_next_byte();
// Points the stream at the payload, reads its 13-byte header, splits the properties.
HeaderStatus read_stream_header();
// Fills prob_workspace and decodes the rest of the payload to kernel_load_addr.
DecodeStatus decode_kernel();
}

#endif
