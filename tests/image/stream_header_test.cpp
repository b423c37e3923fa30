// The stream-header rules that the image build enforces for the loader.
#include "boot/image/stream_header.h"

#include "boot/layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds 1 properties byte, 4 dictionary bytes and 8 size bytes, 13 in all, then `data` filler
// bytes. The default of one filler byte matters: with none, the stream is refused as header only.
Bytes header(std::uint8_t props, std::uint32_t dict, std::uint64_t size, std::size_t data = 1) {
    Bytes s = {props};
    // Shifting emits the lowest byte first whatever the host's byte order, so 0x00800000 becomes
    // 00 00 80 00.
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<std::uint8_t>(dict >> (8 * i)));
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    s.resize(s.size() + data, 0xA5);
    return s;
}

// Takes its vector by value, so the caller's stream stays whole. Keep `size` at or below the
// current length, since a larger one would append zero bytes instead of cutting.
Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

constexpr std::uint8_t props_delivered = 0x6D;  // lc 1, lp 2, pb 2
constexpr std::uint32_t dict_8mib = 0x00800000;
constexpr std::uint64_t kmax = layout::kernel_size_max;

struct Case {
    // Also becomes the generated test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    Bytes stream;
    const char* refusal;  // nullptr: accepted; otherwise a text the message must contain
    const char* also = nullptr;
};

// Lets GoogleTest print a failing row by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class StreamHeaderCheck : public testing::TestWithParam<Case> {};

TEST_P(StreamHeaderCheck, AcceptsOrNamesTheLimit) {
    const Case& c = GetParam();
    const std::string message = image::check_stream_header(c.stream.data(), c.stream.size());
    if (c.refusal == nullptr) {
        EXPECT_EQ(message, "");
    } else {
        // Matches fragments, not whole messages, so wording may change as long as the offending
        // value and the limit stay in it.
        EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
        if (c.also) {
            EXPECT_NE(message.find(c.also), std::string::npos) << message;
        }
    }
}

// Rows sit on both sides of each limit. The literals 24772609 and 0x17A0000 are kmax + 1 and kmax
// written out, so they must change with layout::kernel_size_max. In size_high_half the low 32 bits
// are 0x1000, an acceptable size by itself, so a check that truncated to 32 bits would fail here.
// In size_high_half_only the low half is 0, yet the message must name the high half.
INSTANTIATE_TEST_SUITE_P(
    Rows, StreamHeaderCheck,
    testing::Values(
        //   name                      stream                                           refusal names
        Case{"delivered", header(props_delivered, dict_8mib, 15926717), nullptr},
        Case{"props_0", header(0, dict_8mib, 4096), nullptr},
        Case{"props_224_largest", header(224, dict_8mib, 4096), nullptr},
        Case{"props_225", header(225, dict_8mib, 4096), "properties byte 225", "below 225"},
        Case{"props_255", header(255, dict_8mib, 4096), "properties byte 255", "below 225"},
        Case{"dict_0_ignored", header(props_delivered, 0, 4096), nullptr},
        Case{"dict_ffffffff_ignored", header(props_delivered, 0xFFFFFFFF, 4096), nullptr},
        Case{"size_1_smallest", header(props_delivered, dict_8mib, 1), nullptr},
        Case{"size_limit_largest", header(props_delivered, dict_8mib, kmax), nullptr},
        Case{"size_0", header(props_delivered, dict_8mib, 0), "size of 0", "0x17A0000"},
        Case{"size_above_limit", header(props_delivered, dict_8mib, kmax + 1), "24772609", "0x17A0000"},
        Case{"size_high_half", header(props_delivered, dict_8mib, 0x100001000ull), "high half", "0x17A0000"},
        Case{"size_high_half_only", header(props_delivered, dict_8mib, 0x100000000ull), "high half", "0x17A0000"},
        Case{"size_unknown", header(props_delivered, dict_8mib, ~0ull), "unknown-size", "0x17A0000"},
        Case{"header_only_13_bytes", header(props_delivered, dict_8mib, 4096, 0), "no data after its 13 header bytes"},
        Case{"cut_in_header_12_bytes", cut(header(props_delivered, dict_8mib, 4096), 12), "12 bytes",
             "13-byte header"},
        Case{"empty_stream", Bytes{}, "0 bytes", "13-byte header"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(StreamHeaderCheck, ReadsNothingBeyondTheStreamItsSizeGives) {
    // The caller passes a 13-byte buffer for a longer file: only the size tells.
    const Bytes first = header(props_delivered, dict_8mib, 4096, 0);
    // The buffer ends at index 12, so looking at the first data byte would overrun it.
    EXPECT_EQ(image::check_stream_header(first.data(), 5000), "");
    EXPECT_NE(image::check_stream_header(first.data(), 13), "");
}

TEST(StreamHeaderParse, FieldsAreLittleEndian) {
    // The size bytes all differ, so any swap in their order changes the parsed value.
    const Bytes s = {0x6D, 0x00, 0x00, 0x80, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const image::StreamHeader h = image::parse_stream_header(s.data());
    EXPECT_EQ(h.properties, 0x6D);
    EXPECT_EQ(h.dictionary_size, 0x00800000u);
    EXPECT_EQ(h.uncompressed_size, 0x0807060504030201ull);  // kernel size: the low half, 0x04030201
}

TEST(StreamHeaderParse, PropertiesByteOfLcLpPb) {
    EXPECT_EQ(image::lzma_properties_byte(1, 2, 2), 0x6D);
    EXPECT_EQ(image::lzma_properties_byte(3, 0, 2), 0x5D);
    EXPECT_EQ(image::lzma_properties_byte(0, 0, 1), 45);
    EXPECT_EQ(image::lzma_properties_byte(8, 4, 4), 224);
    EXPECT_EQ(image::lzma_props_limit, 225u);
    // The split is the inverse for every byte that the header check lets through.
    for (unsigned pb = 0; pb <= 4; ++pb)
        for (unsigned lp = 0; lp <= 4; ++lp)
            for (unsigned lc = 0; lc <= 8; ++lc) {
                const image::LzmaProperties p =
                    image::split_lzma_properties(image::lzma_properties_byte(lc, lp, pb));
                EXPECT_EQ(p.lc, lc);
                EXPECT_EQ(p.lp, lp);
                EXPECT_EQ(p.pb, pb);
            }
}

}  // namespace
