// The LZMA alone stream header as the loader reads it, and what the image build
// must guarantee about it, since the loader itself tests only the properties byte.
#ifndef BOOT_IMAGE_STREAM_HEADER_H
#define BOOT_IMAGE_STREAM_HEADER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace image {

// Properties byte, dictionary size (LE32), uncompressed size (LE64).
constexpr std::size_t stream_header_size = 13;

// (pb * 5 + lp) * 9 + lc with lc <= 8, lp <= 4, pb <= 4: every byte below this splits.
constexpr unsigned lzma_props_limit = 9 * 5 * 5;

// The value an encoder writes when it did not know the size: all 64 bits set.
constexpr std::uint64_t lzma_unknown_size = ~std::uint64_t{0};

struct StreamHeader {
    std::uint8_t properties;
    std::uint32_t dictionary_size;
    std::uint64_t uncompressed_size;
};

// Splits the first stream_header_size bytes at `header`.
StreamHeader parse_stream_header(const std::uint8_t* header);

constexpr std::uint8_t lzma_properties_byte(unsigned lc, unsigned lp, unsigned pb) {
    return static_cast<std::uint8_t>((pb * 5 + lp) * 9 + lc);
}

struct LzmaProperties {
    unsigned lc, lp, pb;
};

// The split of a properties byte below lzma_props_limit, as the loader makes it.
constexpr LzmaProperties split_lzma_properties(std::uint8_t properties) {
    return {properties % 9u, properties / 9u % 5u, properties / 45u};
}

// Checks the header of a stream that is `size` bytes long; `stream` holds at least
// min(size, stream_header_size) of its first bytes, and nothing beyond them is read.
// Returns an empty string when the payload meets the loader's rules, otherwise the
// reason, naming the limit it breaks.
std::string check_stream_header(const std::uint8_t* stream, std::size_t size);

}  // namespace image

#endif
