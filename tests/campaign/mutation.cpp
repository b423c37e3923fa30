/*
 * Damages a compressed stream reproducibly, one mutation per run. A seed, a salt and a run index
 * are hashed into the start state of a small generator, whose successive values pick the kind of
 * damage, its offset and its extent. The resulting record can then be applied to a copy of the
 * stream, which may change size, or patched into memory in place when the length stays the same.
 * The copying path checks bounds and hands the same-length kinds to the in-place one.
 */
#include "mutation.h"

#include <algorithm>
#include <stdexcept>

namespace campaign {

namespace {

// splitmix64: a fixed, portable generator, so that a seed means the same streams on every
// host and library.
struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // `n` must not be 0, since the remainder would be undefined.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // 1 to 2^max_bits - 1, small lengths as likely as large ones on a log scale.
    std::size_t log_length(unsigned max_bits) {
        // Picks a power of two first, then a value from it up to just below its double: with
        // `max_bits` 7, a `top` of 16 gives 16 to 31, and the largest result is 127.
        const std::size_t top = std::size_t{1} << below(max_bits);
        return top + below(top);
    }
};

// Multiplying only `b` makes the argument order matter, so swapped seed and salt do not simply
// cancel to the same state.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    Rng r{a ^ (b * 0xD1B54A32D192ED03ull)};
    return r.next();
}

}  // namespace

const char* to_string(Kind kind) {
    switch (kind) {
    case Kind::flip: return "flip";
    case Kind::zero: return "zero";
    case Kind::insert: return "insert";
    case Kind::cut: return "cut";
    case Kind::truncate: return "truncate";
    }
    return "?";
}

std::string Mutation::describe() const {
    std::string s = to_string(kind);
    switch (kind) {
    case Kind::flip:
    case Kind::zero:
    case Kind::cut:
        s += " " + std::to_string(length) + " byte" + (length == 1 ? "" : "s") + " at offset " +
             std::to_string(offset);
        break;
    case Kind::insert:
        s += " " + std::to_string(bytes.size()) + " byte" + (bytes.size() == 1 ? "" : "s") +
             " before offset " + std::to_string(offset);
        break;
    case Kind::truncate:
        s += " at offset " + std::to_string(offset) + " (" + std::to_string(length) + " bytes dropped)";
        break;
    }
    if (!bytes.empty()) {
        static const char digits[] = "0123456789abcdef";
        s += kind == Kind::flip ? ", masks" : ",";
        for (const std::uint8_t b : bytes) {
            s += ' ';
            s += digits[b >> 4];
            s += digits[b & 15];
        }
    }
    return s;
}

Mutation draw(std::uint64_t seed, std::uint64_t salt, std::uint64_t index, std::size_t stream_size,
              std::size_t window) {
    // Also keeps the subtraction below from wrapping and `span` from being 0.
    if (stream_size <= stream_header_size)
        throw std::invalid_argument("a stream of " + std::to_string(stream_size) + " bytes has no data to damage");
    Rng rng{mix(mix(seed, salt), index)};
    const std::size_t data = stream_size - stream_header_size;
    // The window limits where damage starts; a run may extend past it.
    const std::size_t span = window == 0 ? data : std::min(window, data);

    // Weights out of 10: flips and zeroed runs keep the length and are the cheapest to
    // boot; insertions and cuts shift everything behind them.
    static constexpr Kind by_tenth[10] = {Kind::flip,   Kind::flip,   Kind::flip, Kind::zero, Kind::zero,
                                          Kind::insert, Kind::insert, Kind::cut,  Kind::cut,  Kind::truncate};
    Mutation m;
    // The order and number of draws from here on are part of the result: an extra or moved call
    // changes the mutation a seed names.
    m.kind = by_tenth[rng.below(10)];
    m.offset = stream_header_size + rng.below(span);
    // At least 1, because the offset lies inside the stream.
    const std::size_t room = stream_size - m.offset;
    switch (m.kind) {
    case Kind::flip:
        // Half the flips hit one byte, the rest 2 to 8. Clamping comes before the masks are drawn,
        // so there is one mask per byte, as `patch` expects.
        m.length = std::min(rng.below(2) == 0 ? 1 : 2 + rng.below(7), room);
        for (std::size_t i = 0; i < m.length; ++i)
            m.bytes.push_back(static_cast<std::uint8_t>(1 + rng.below(255)));
        break;
    case Kind::zero:
        m.length = std::min(rng.log_length(7), room);
        break;
    case Kind::insert:
        m.length = 0;
        for (std::size_t i = 1 + rng.below(16); i > 0; --i)
            m.bytes.push_back(static_cast<std::uint8_t>(rng.below(256)));
        break;
    case Kind::cut:
        m.length = std::min(rng.log_length(7), room);
        break;
    case Kind::truncate:
        m.length = room;
        break;
    }
    return m;
}

void patch(const Mutation& m, std::uint8_t* stream) {
    // The stream's size is unknown here, so the caller must ensure that the range fits.
    if (!m.keeps_length())
        throw std::logic_error(std::string(to_string(m.kind)) + " changes the stream's length");
    for (std::size_t i = 0; i < m.length; ++i)
        stream[m.offset + i] = m.kind == Kind::flip ? static_cast<std::uint8_t>(stream[m.offset + i] ^ m.bytes[i]) : 0;
}

Bytes apply(const Mutation& m, const Bytes& stream) {
    // A range may end exactly at the stream's end, as a truncation does: offset 22 plus 278
    // dropped bytes in a stream of 300.
    if (m.offset < stream_header_size || m.offset + m.length > stream.size())
        throw std::out_of_range(m.describe() + " does not fit a stream of " + std::to_string(stream.size()) + " bytes");
    Bytes out = stream;
    const auto at = out.begin() + static_cast<std::ptrdiff_t>(m.offset);
    switch (m.kind) {
    case Kind::flip:
    case Kind::zero:
        patch(m, out.data());
        break;
    case Kind::insert:
        out.insert(at, m.bytes.begin(), m.bytes.end());
        break;
    case Kind::cut:
    case Kind::truncate:
        out.erase(at, at + static_cast<std::ptrdiff_t>(m.length));
        break;
    }
    return out;
}

}  // namespace campaign
