// Header rules for the payload: the loader trusts the image build for all but the
// properties byte, and reads the 13 header bytes without a bound check.
#include "boot/image/stream_header.h"

#include "boot/layout.h"

#include <cinttypes>
#include <cstdio>

namespace image {
namespace {

// Decides whether a payload's LZMA header meets the loader's limits and words the reason when it
// does not. check_stream_header first makes sure the header and at least one data byte exist, then
// has parse_stream_header split the fields, and tests properties before size; the first broken
// rule gives the text. The dictionary size is split out but not tested.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    // snprintf cuts the text at 255 characters. The arguments must match fmt in type, hence the
    // unsigned{} casts at the calls.
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

std::string kernel_size_rule() {
    return format("the kernel size must lie between 1 and 0x%X bytes (LOADER_LINK_ADDR - "
                  "KERNEL_LOAD_ADDR)",
                  unsigned{layout::kernel_size_max});
}

}  // namespace

StreamHeader parse_stream_header(const std::uint8_t* header) {
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Size bytes 00 00 7A 01 00 00 00 00 give 0x17A0000.
    return StreamHeader{header[0], le32(header + 1),
                        std::uint64_t{le32(header + 5)} | std::uint64_t{le32(header + 9)} << 32};
}

std::string check_stream_header(const std::uint8_t* stream, std::size_t size) {
    if (size < stream_header_size)
        return format("LZMA stream is %zu bytes, shorter than its %zu-byte header", size,
                      stream_header_size);
    if (size == stream_header_size)
        return format("LZMA stream has no data after its %zu header bytes", stream_header_size);

    const StreamHeader h = parse_stream_header(stream);
    // The largest byte that passes is (4 * 5 + 4) * 9 + 8 = 224.
    if (h.properties >= lzma_props_limit)
        return format("LZMA properties byte %u is not below %u (lc <= 8, lp <= 4, pb <= 4)",
                      unsigned{h.properties}, lzma_props_limit);
    // Tested before the high half, which is also non-zero for this value and would give a less
    // exact reason.
    if (h.uncompressed_size == lzma_unknown_size)
        return "LZMA stream header gives the unknown-size value 0xFFFFFFFFFFFFFFFF; " +
               kernel_size_rule();
    if (h.uncompressed_size >> 32 != 0)
        return format("LZMA stream header's uncompressed size 0x%016" PRIX64
                      " has a non-zero high half; ",
                      h.uncompressed_size) +
               kernel_size_rule();
    if (h.uncompressed_size == 0)
        return "LZMA stream header gives a kernel size of 0; " + kernel_size_rule();
    // The limit itself passes: a kernel of 0x17A0000 bytes from 0x80060000 ends right at
    // 0x81800000, where the loader begins.
    if (h.uncompressed_size > layout::kernel_size_max)
        return format("LZMA stream header gives a kernel size of %" PRIu64 " bytes (0x%" PRIX64
                      "), above the limit of 0x%X bytes (LOADER_LINK_ADDR - KERNEL_LOAD_ADDR)",
                      h.uncompressed_size, h.uncompressed_size, unsigned{layout::kernel_size_max});
    return {};
}

}  // namespace image
