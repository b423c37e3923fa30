// The campaign's damage: drawn from the seed and the run index alone, always inside the
// range-coded data, and doing exactly what its description says.
#include "mutation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace campaign;

Bytes stream_of(std::size_t size) {
    Bytes s(size);
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return s;
}

// A seed and an index name one mutation, however many were drawn before and in which order.
TEST(Draw, DependsOnSeedSaltAndIndexOnly) {
    std::vector<std::string> forward;
    for (std::uint64_t i = 0; i < 50; ++i) forward.push_back(draw(7, 1, i, 5000).describe());
    for (std::uint64_t i = 50; i-- > 0;) EXPECT_EQ(draw(7, 1, i, 5000).describe(), forward[i]) << i;

    std::size_t same_seed = 0, same_salt = 0;
    for (std::uint64_t i = 0; i < 50; ++i) {
        same_seed += draw(8, 1, i, 5000).describe() == forward[i];
        same_salt += draw(7, 2, i, 5000).describe() == forward[i];
    }
    EXPECT_LE(same_seed, 2u);
    EXPECT_LE(same_salt, 2u);
}

// The generator is the campaign's own, so that a seed reported from one host repeats on any.
TEST(Draw, PinnedDraws) {
    EXPECT_EQ(draw(1, 2, 0, 300).describe(), "zero 1 byte at offset 131");
    EXPECT_EQ(draw(1, 2, 5, 300).describe(), "flip 2 bytes at offset 179, masks 0f fa");
    EXPECT_EQ(draw(1, 2, 6, 300).describe(),
              "insert 15 bytes before offset 132, b0 bf 38 85 c1 42 bc bd 74 fa f4 e0 22 d0 d2");
    EXPECT_EQ(draw(1, 2, 1, 300).describe(), "truncate at offset 22 (278 bytes dropped)");
    EXPECT_EQ(draw(1, 1, 5, 964544).describe(), "flip 1 byte at offset 35011, masks f0");
}

struct SizeRow {
    std::size_t stream_size, window;
};

class Apply : public testing::TestWithParam<SizeRow> {};

// Every kind turns up; the header is never touched; each kind changes the length as it
// says; in-place patching matches the copy.
TEST_P(Apply, KeepsTheHeaderAndDoesWhatItSays) {
    const auto [size, window] = GetParam();
    const Bytes stream = stream_of(size);
    const std::size_t span = window == 0 ? size - stream_header_size : std::min(window, size - stream_header_size);
    std::set<Kind> kinds;
    for (std::uint64_t i = 0; i < 2000; ++i) {
        const Mutation m = draw(3, 1, i, size, window);
        SCOPED_TRACE(m.describe());
        kinds.insert(m.kind);
        ASSERT_GE(m.offset, stream_header_size);
        ASSERT_LT(m.offset, stream_header_size + span);
        const Bytes out = apply(m, stream);
        ASSERT_GE(out.size(), stream_header_size);
        ASSERT_TRUE(std::equal(stream.begin(), stream.begin() + stream_header_size, out.begin()));
        const auto at = static_cast<std::ptrdiff_t>(m.offset);
        ASSERT_TRUE(std::equal(stream.begin(), stream.begin() + at, out.begin()));
        switch (m.kind) {
        case Kind::flip:
        case Kind::zero: {
            ASSERT_EQ(out.size(), size);
            ASSERT_GE(m.length, 1u);
            for (std::size_t k = 0; k < m.length; ++k) {
                if (m.kind == Kind::flip) ASSERT_NE(out[m.offset + k], stream[m.offset + k]);
                else ASSERT_EQ(out[m.offset + k], 0);
            }
            Bytes in_place = stream;
            patch(m, in_place.data());
            ASSERT_EQ(in_place, out);
            break;
        }
        case Kind::insert:
            ASSERT_EQ(out.size(), size + m.bytes.size());
            ASSERT_TRUE(std::equal(m.bytes.begin(), m.bytes.end(), out.begin() + at));
            ASSERT_TRUE(std::equal(stream.begin() + at, stream.end(), out.begin() + at + static_cast<std::ptrdiff_t>(m.bytes.size())));
            break;
        case Kind::cut:
            ASSERT_GE(m.length, 1u);
            ASSERT_EQ(out.size(), size - m.length);
            ASSERT_TRUE(std::equal(stream.begin() + at + static_cast<std::ptrdiff_t>(m.length), stream.end(), out.begin() + at));
            break;
        case Kind::truncate:
            ASSERT_EQ(out.size(), m.offset);
            break;
        }
    }
    EXPECT_EQ(kinds.size(), kind_count);
}

INSTANTIATE_TEST_SUITE_P(Streams, Apply,
                         testing::Values(SizeRow{14, 0},        // one byte of data
                                         SizeRow{300, 0},       // the demo kernel's stream
                                         SizeRow{964544, 0},    // the reference kernel's
                                         SizeRow{964544, 4096}  // damaged early only
                                         ),
                         [](const auto& info) {
                             const SizeRow& r = info.param;
                             return "stream_" + std::to_string(r.stream_size) + "_bytes" +
                                    (r.window ? "_window_" + std::to_string(r.window) : std::string());
                         });

TEST(Draw, RefusesAStreamWithoutData) {
    EXPECT_THROW(draw(1, 1, 0, stream_header_size), std::invalid_argument);
}

}  // namespace
