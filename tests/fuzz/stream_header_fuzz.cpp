// libFuzzer harness for the image build's stream-header check: arbitrary bytes as a payload.
// The verdict must match the loader's rules as written out again here, the reason must name a
// rule that the header really breaks, and the check may read no byte past the header: it is
// given the header alone in a block of exactly that size, with the full stream's length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "boot/image/stream_header.h"
#include "boot/layout.h"

namespace {

constexpr std::size_t header_bytes = 13;  // properties, LE32 dictionary size, LE64 size

std::uint64_t little_endian(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}

// Which of the payload's rules a stream breaks.
struct broken_rules {
    bool length;      // not more than the 13 header bytes
    bool properties;  // properties byte 225 or more
    bool size;        // high half non-zero, or low half 0 or above KERNEL_SIZE_MAX
};

broken_rules rules_for(const std::uint8_t* stream, std::size_t size)
{
    broken_rules r{size <= header_bytes, false, false};
    if (size >= header_bytes) {
        const std::uint64_t low = little_endian(stream + 5, 4);
        const std::uint64_t high = little_endian(stream + 9, 4);
        r.properties = stream[0] >= 225;
        r.size = high != 0 || low == 0 || low > KERNEL_SIZE_MAX;
    }
    return r;
}

[[noreturn]] void fail(const char* what, const std::uint8_t* data, std::size_t size,
                       const std::string& verdict)
{
    std::fprintf(stderr, "stream header fuzz: %s\n  stream (%zu bytes):", what, size);
    for (std::size_t i = 0; i < std::min(size, header_bytes + 3); ++i) {
        std::fprintf(stderr, " %02X", data[i]);
    }
    std::fprintf(stderr, "%s\n  verdict: \"%s\"\n", size > header_bytes + 3 ? " ..." : "",
                 verdict.c_str());
    std::abort();
}

bool names(const std::string& reason, const char* words)
{
    return reason.find(words) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The whole input as the stream, in libFuzzer's block of exactly its size.
    const std::string verdict = image::check_stream_header(data, size);

    // Only the bytes the check may read, in a block of their own, with the stream's true
    // length and with the largest length there is: the verdict must not change.
    const std::size_t kept = std::min(size, header_bytes);
    std::unique_ptr<std::uint8_t[]> head(new std::uint8_t[kept]);
    std::copy(data, data + kept, head.get());
    if (image::check_stream_header(head.get(), size) != verdict) {
        fail("the verdict changes when only the header is given", data, size, verdict);
    }
    if (size > header_bytes &&
        image::check_stream_header(head.get(), std::numeric_limits<std::size_t>::max()) != verdict) {
        fail("the verdict changes with the stream's length past the header", data, size, verdict);
    }

    const broken_rules broken = rules_for(data, size);
    const bool acceptable = !broken.length && !broken.properties && !broken.size;
    if (verdict.empty() != acceptable) {
        fail(acceptable ? "a payload within the rules is refused" : "a payload is accepted "
                                                                    "against the rules",
             data, size, verdict);
    }
    if (!acceptable) {
        // The reason names one limit, and that limit is broken.
        const bool says_length = names(verdict, "shorter than") || names(verdict, "no data after");
        const bool says_properties = names(verdict, "properties byte");
        const bool says_size = names(verdict, "kernel size");
        if (says_length + says_properties + says_size != 1 || (says_length && !broken.length) ||
            (says_properties && !broken.properties) || (says_size && !broken.size)) {
            fail("the reason does not name a limit that the header breaks", data, size, verdict);
        }
    }

    if (size >= header_bytes) {
        const image::StreamHeader h = image::parse_stream_header(head.get());
        if (h.properties != data[0] || h.dictionary_size != little_endian(data + 1, 4) ||
            h.uncompressed_size != little_endian(data + 5, 8)) {
            fail("the header's fields are split wrongly", data, size, verdict);
        }
    }
    return 0;
}
