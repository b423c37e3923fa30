// The stream header and the decoding on the emulated board, through the real loader: the
// split of the properties byte, the workspace, the refusals, and streams that are end-marked,
// padded, cut short, corrupted or carry any dictionary size.
#include "boot_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace boottest;
using board::Board;
using board::EndKind;
using imagetest::Scratch;

// After either outcome of the decoding the cursor still stands just behind the header.
void expect_cursor_after_header(const Board& b, const Image& img) {
    EXPECT_EQ(word(b, img.link.stream_cursor), img.link.payload_size() - 13);
    EXPECT_EQ(word(b, img.link.stream_cursor + 4), img.link.payload_start + 13);
}

struct PropsRow {
    std::uint8_t d;
    std::uint32_t lc, lp, pb;
};
void PrintTo(const PropsRow& r, std::ostream* os) { *os << "properties " << unsigned{r.d}; }

class Properties : public testing::TestWithParam<PropsRow> {};

// Each properties byte decodes a real stream made with those settings; lzma_props holds
// the split, and the workspace is exactly 1846 + 768 * 2^(lc+lp) cells.
TEST_P(Properties, SplitAndWorkspace) {
    const PropsRow& row = GetParam();
    const Scratch scratch;
    const Bytes kernel = imagetest::kernel_bytes(3000, row.d);
    const Bytes stream = encode(scratch, kernel,
                                {"-lc" + std::to_string(row.lc), "-lp" + std::to_string(row.lp),
                                 "-pb" + std::to_string(row.pb), "-d16"});
    ASSERT_EQ(stream[0], row.d);
    const Image img = build_stream(scratch, stream);
    board::BoardConfig c = config_for(img, kernel.size(), row.lc + row.lp);
    c.ram_mib = 64;  // lc + lp = 12 takes the table past the first 32 MiB
    Board b(c);
    const auto r = b.boot_image(img.path);
    ASSERT_EQ(r.end.kind, EndKind::kernel) << board::to_text(r);
    EXPECT_EQ(b.read(KERNEL_LOAD_ADDR, kernel.size()), kernel);
    EXPECT_EQ(word(b, img.link.lzma_props), row.lc);
    EXPECT_EQ(word(b, img.link.lzma_props + 4), row.lp);
    EXPECT_EQ(word(b, img.link.lzma_props + 8), row.pb);
    EXPECT_EQ(word(b, img.link.lzma_props + 12), img.link.prob_workspace);
    const std::uint32_t end = img.link.prob_workspace + 4 * workspace_cells(row.lc + row.lp);
    EXPECT_NE(word(b, end - 4), Board::fill_word(CPHYSADDR(end - 4)));
    EXPECT_EQ(word(b, end), Board::fill_word(CPHYSADDR(end)));
    EXPECT_TRUE(r.changed.empty()) << board::to_text(r);
    expect_cursor_after_header(b, img);
}

INSTANTIATE_TEST_SUITE_P(Encoded, Properties,
                         testing::Values(PropsRow{0, 0, 0, 0}, PropsRow{45, 0, 0, 1},
                                         PropsRow{0x5D, 3, 0, 2}, PropsRow{0x6D, 1, 2, 2},
                                         PropsRow{224, 8, 4, 4}),
                         [](const auto& info) {
                             const PropsRow& r = info.param;
                             return "properties_" + std::to_string(r.d) + "_lc" + std::to_string(r.lc) + "_lp" +
                                    std::to_string(r.lp) + "_pb" + std::to_string(r.pb);
                         });

TEST(Properties, WorkspaceSizes) {
    EXPECT_EQ(workspace_cells(0), 2614u);
    EXPECT_EQ(workspace_cells(3), 7990u);
    EXPECT_EQ(workspace_cells(12), 3147574u);
}

// Refused headers: the properties byte 225 and above, and the sizes the kernel area cannot
// hold. kernel_size and the cursor are set all the same; lzma_props is left alone.
TEST(Header, RefusalsEndInTheMessageAndTheHalt) {
    struct Row {
        std::uint8_t d;
        std::uint64_t size;
        std::uint32_t kernel_size;
    };
    std::vector<Row> rows;
    for (unsigned d = 225; d <= 255; ++d) rows.push_back({static_cast<std::uint8_t>(d), 4096, 4096});
    rows.push_back({0x6D, 0x0807060504030201, 0x04030201});  // size bytes 01 .. 08
    rows.push_back({0x6D, 0, 0});
    rows.push_back({0x6D, KERNEL_SIZE_MAX + 1, KERNEL_SIZE_MAX + 1});
    rows.push_back({0x6D, 0x100000000 | 4096, 4096});        // high half not zero
    rows.push_back({0x6D, ~std::uint64_t{0}, ~0u});           // the unknown-size value
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "properties " << unsigned{row.d} << " size " << row.size);
        const Scratch scratch;
        const Image img = build_stream(scratch, imagetest::crafted_stream(row.d, 0x00800000, row.size, 64));
        Board b(config_for(img, 0));
        const auto r = b.boot_image(img.path);
        ASSERT_EQ(r.end.kind, EndKind::halt) << board::to_text(r);
        EXPECT_EQ(r.console, bad_properties_console());
        EXPECT_EQ(word(b, img.link.kernel_size), row.kernel_size);
        EXPECT_EQ(word(b, img.link.kernel_load_addr), KERNEL_LOAD_ADDR);
        expect_cursor_after_header(b, img);
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(word(b, img.link.lzma_props + 4 * i), 0u);
        EXPECT_TRUE(r.changed.empty()) << board::to_text(r);
    }
}

// The largest size the map admits passes the header; the made-up data behind it then fails.
TEST(Header, LargestKernelSizePassesTheHeader) {
    const Scratch scratch;
    const Image img = build_stream(scratch, imagetest::crafted_stream(0x6D, 0x00800000, KERNEL_SIZE_MAX, 64));
    Board b(config_for(img, KERNEL_SIZE_MAX));
    const auto r = b.boot_image(img.path);
    ASSERT_EQ(r.end.kind, EndKind::halt) << board::to_text(r);
    EXPECT_EQ(r.console, data_error_console());
    EXPECT_EQ(word(b, img.link.kernel_size), KERNEL_SIZE_MAX);
}

// A kernel whose second half repeats its first 48 KiB further back than any small window:
// it decodes only if the whole kernel area serves as the dictionary.
Bytes far_match_kernel() {
    Bytes k = imagetest::kernel_bytes(48 * 1024, 17);
    for (auto& byte : k) byte ^= static_cast<std::uint8_t>(&byte - k.data()) * 131u;
    const Bytes copy = k;
    k.insert(k.end(), copy.begin(), copy.end());
    return k;
}

// Streams that decode: outcome ok, the kernel area equals the kernel, and nothing outside
// the kernel area, the workspace, the stack and the zeroed data changes.
TEST(Streams, ThatDecode) {
    const Scratch scratch;
    const Bytes kernel = far_match_kernel();
    const Bytes delivered = encode(scratch, kernel);
    struct Row {
        const char* name;
        Bytes stream;
    };
    std::vector<Row> rows = {{"delivered settings", delivered}};
    for (const std::uint32_t dict : {0u, 0xFFFFFFFFu, 0x00800000u, 0x01000000u}) {
        Bytes s = delivered;
        put_le32(s, 1, dict);
        rows.push_back({"dictionary size", s});
    }
    Bytes trailing = delivered;
    trailing.insert(trailing.end(), 100, 0xA5);
    rows.push_back({"bytes behind the data", trailing});
    Bytes marked = encode(scratch, kernel, {"-lc1", "-lp2", "-pb2", "-d23", "-eos"});
    put_le32(marked, 5, static_cast<std::uint32_t>(kernel.size()));
    put_le32(marked, 9, 0);
    rows.push_back({"end marker at the size", marked});
    rows.push_back({"other lc/lp/pb", encode(scratch, kernel, {"-lc0", "-lp0", "-pb0", "-d12"})});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Scratch s;
        const Image img = build_stream(s, row.stream);
        Board b(config_for(img, kernel.size(), row.stream[0] % 9 + row.stream[0] / 9 % 5));
        const auto r = b.boot_image(img.path);
        ASSERT_EQ(r.end.kind, EndKind::kernel) << board::to_text(r);
        EXPECT_EQ(r.console, success_console());
        EXPECT_EQ(b.read(KERNEL_LOAD_ADDR, kernel.size()), kernel);
        EXPECT_TRUE(r.changed.empty()) << board::to_text(r);
        expect_cursor_after_header(b, img);
    }
}

// Streams that do not: the decoder runs out of input, meets a non-zero first range-coder
// byte, or loses its way in damaged data.
TEST(Streams, ThatFailWithDataError) {
    const Scratch scratch;
    const Bytes kernel = imagetest::kernel_bytes(20000, 19);
    const Bytes good = encode(scratch, kernel);
    struct Row {
        std::string name;
        Bytes stream;
    };
    std::vector<Row> rows;
    for (const std::size_t keep : {std::size_t{13}, std::size_t{16}, good.size() / 3, good.size() * 3 / 4}) {
        Bytes s = good;
        s.resize(keep);
        rows.push_back({"cut to " + std::to_string(keep), s});
    }
    Bytes first = good;
    first[13] = 1;
    rows.push_back({"first range byte", first});
    Bytes zeroed = good;
    std::fill(zeroed.begin() + 200, zeroed.begin() + 400, 0);
    rows.push_back({"zeroed run", zeroed});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Scratch s;
        const Image img = build_stream(s, row.stream);
        Board b(config_for(img, kernel.size()));
        const auto r = b.boot_image(img.path);
        ASSERT_EQ(r.end.kind, EndKind::halt) << board::to_text(r);
        EXPECT_EQ(r.console, data_error_console());
        EXPECT_TRUE(r.changed.empty()) << board::to_text(r);
        expect_cursor_after_header(b, img);
        EXPECT_EQ(word(b, img.link.kernel_size), kernel.size());
    }
}

// The RAM the image build lets the map take, on boards of the size it was built for. The map
// ends 24 bytes into a cache line (the table is 8 bytes short of a multiple of 32), so the
// largest on 32 MiB ends 8 bytes below it.
TEST(Ram, TheLargestMapThatTheBuildAcceptsBootsOnThe32MibBoard) {
    const Scratch scratch;
    const Bytes kernel = imagetest::kernel_bytes(3000, 23);
    const std::uint32_t ram_end = KSEG0ADDR(32u << 20);
    const std::uint32_t zeroed_start = ram_end - 8 - image::prob_workspace_bytes(3) - STACK_SIZE -
                                       ZEROED_DATA_SIZE;
    ASSERT_EQ(zeroed_start % CACHE_LINE_SIZE, 0u);
    // Bytes behind the data pad the payload until it ends right at the zeroed data.
    Bytes stream = encode(scratch, kernel);
    stream.resize(zeroed_start - LOADER_LINK_ADDR - imagetest::payload_offset(), 0xA5);

    const imagetest::Built built = imagetest::build_from_stream(scratch, stream);  // checks on
    const Image img = load_image(built.image, built.loader_elf);
    ASSERT_EQ(img.link.zeroed_data_start, zeroed_start);
    Board b(config_for(img, kernel.size()));
    const auto r = b.boot_image(img.path);
    ASSERT_EQ(r.end.kind, EndKind::kernel) << board::to_text(r);
    EXPECT_EQ(b.read(KERNEL_LOAD_ADDR, kernel.size()), kernel);
    EXPECT_NE(word(b, ram_end - 12), Board::fill_word(CPHYSADDR(ram_end - 12)));  // the table's last cell
    EXPECT_EQ(word(b, ram_end - 8), Board::fill_word(CPHYSADDR(ram_end - 8)));
    EXPECT_TRUE(r.changed.empty()) << board::to_text(r);

    // One byte more moves the map a cache line up, 24 bytes past the RAM.
    stream.push_back(0xA5);
    imagetest::write_file(scratch / "longer.lzma", stream);
    const image::RunResult refused =
        imagetest::mkimage(scratch, {"--stream", scratch / "longer.lzma", scratch / "longer.img"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("needs 33554456 bytes"), std::string::npos) << refused.output;
    EXPECT_FALSE(imagetest::exists(scratch / "longer.img"));
}

TEST(Ram, LargestTableBuiltForA64MibBoardBootsThere) {
    const Scratch scratch;
    const Bytes kernel = imagetest::kernel_bytes(3000, 29);
    const Image img = build_kernel(scratch, kernel, {"--lc", "8", "--lp", "4", "--pb", "4", "--ram", "64"});
    board::BoardConfig c = config_for(img, kernel.size(), 12);
    c.ram_mib = 64;
    Board b(c);
    const auto r = b.boot_image(img.path);
    ASSERT_EQ(r.end.kind, EndKind::kernel) << board::to_text(r);
    EXPECT_EQ(r.console, success_console());
    EXPECT_EQ(b.read(KERNEL_LOAD_ADDR, kernel.size()), kernel);
    EXPECT_GT(img.link.prob_workspace + image::prob_workspace_bytes(12), KSEG0ADDR(32u << 20));
    EXPECT_TRUE(r.changed.empty()) << board::to_text(r);
}

}  // namespace
