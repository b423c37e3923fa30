// Seeded damage to an LZMA alone stream: bytes of the range-coded data flipped, zeroed,
// inserted or cut, never the 13-byte header, so that every damaged stream still passes
// the header check and reaches the decoder.
#ifndef TESTS_CAMPAIGN_MUTATION_H
#define TESTS_CAMPAIGN_MUTATION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace campaign {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t stream_header_size = 13;  // properties, dictionary size, 64-bit size

enum class Kind : std::uint8_t {
    flip,      // `length` bytes from `offset` XORed with non-zero masks
    zero,      // `length` bytes from `offset` set to 0
    insert,    // `bytes` put in before the byte at `offset`
    cut,       // `length` bytes from `offset` taken out
    truncate,  // everything from `offset` on taken out
};
constexpr unsigned kind_count = 5;
const char* to_string(Kind kind);

// Offsets count from the stream's first byte; every one is at or after the header.
struct Mutation {
    Kind kind = Kind::flip;
    std::size_t offset = 0;
    std::size_t length = 0;
    Bytes bytes;  // flip: the masks; insert: the bytes put in

    // Same length as the stream it came from: patchable in a linked image in place.
    bool keeps_length() const { return kind == Kind::flip || kind == Kind::zero; }
    std::string describe() const;
};

// The mutation of run `index` of a campaign, from `seed` and `salt` (one salt per payload)
// alone: any worker, in any order, draws the same one. Offsets fall within the first
// `window` bytes of the range-coded data (0: anywhere in it). `stream_size` must exceed
// the header.
Mutation draw(std::uint64_t seed, std::uint64_t salt, std::uint64_t index, std::size_t stream_size,
              std::size_t window = 0);

// The damaged stream.
Bytes apply(const Mutation& m, const Bytes& stream);
// A same-length mutation done in place on a stream whose first byte is at `stream`: the
// payload inside a linked image file.
void patch(const Mutation& m, std::uint8_t* stream);

}  // namespace campaign

#endif
