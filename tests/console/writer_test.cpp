// Console writer: how each chunk's bytes reach the wire (LF CR line end, the lone-NUL drop).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "console/writer.h"
#include "fakes.h"

namespace {

using namespace std::string_literals;

struct writer_case {
    const char* name;
    std::vector<std::string> chunks;  // sent one con_write call each, with their own length...
    std::int32_t length;              // ...unless this is not -2: then one call of this length
    std::string wire;
};

constexpr std::int32_t own_length = -2;

void PrintTo(const writer_case& c, std::ostream* os)
{
    *os << c.name;
}

const std::string a256(256, 'A');

const writer_case writer_cases[] = {
    {"lone NUL is dropped", {"\0"s}, own_length, ""},
    {"lone NUL dropped whatever follows it", {"\0A"s}, 1, ""},
    {"text", {"abc"}, own_length, "abc"},
    {"one byte A", {"A"}, own_length, "A"},
    {"one byte LF gets CR", {"\n"}, own_length, "\n\r"},
    {"one byte CR alone", {"\r"}, own_length, "\r"},
    {"one byte 0x80", {"\x80"}, own_length, "\x80"},
    {"two NULs go out", {"\0\0"s}, own_length, "\0\0"s},
    {"NUL then A goes out", {"\0A"s}, own_length, "\0A"s},
    {"CR LF inside a line", {"a\r\nb"}, own_length, "a\r\n\rb"},
    {"LF CR", {"\n\r"}, own_length, "\n\r\r"},
    {"LF LF", {"\n\n"}, own_length, "\n\r\n\r"},
    {"LF then CR across chunks", {"\n", "\r"}, own_length, "\n\r\r"},
    {"0x8A is not a line feed", {"\x8A"}, own_length, "\x8A"},
    {"256 bytes without LF", {a256}, own_length, a256},
    {"length shorter than the text", {"abcdef"}, 3, "abc"},
    {"done!", {"done!\n"}, own_length, "done!\n\r"},
    {"System halted!", {"\nSystem halted!\n"}, own_length, "\n\rSystem halted!\n\r"},
    {"no line end", {"Decompressing kernel... "}, own_length, "Decompressing kernel... "},
};

// Sends the row's chunks with the given context and returns what the line carried.
std::string send(const writer_case& c, void* context)
{
    fake::uart_reset();
    for (const std::string& p : c.chunks) {
        std::int32_t length = c.length == own_length ? static_cast<std::int32_t>(p.size()) : c.length;
        con_write(context, reinterpret_cast<const signed char*>(p.data()), length);
    }
    return fake::wire();
}

class ConWrite : public ::testing::TestWithParam<writer_case> {};

TEST_P(ConWrite, Wire)
{
    const writer_case& c = GetParam();
    EXPECT_EQ(send(c, nullptr), c.wire);
    // The context is never read: any value gives the same bytes.
    EXPECT_EQ(send(c, reinterpret_cast<void*>(0x5A5A5A5A)), c.wire);
}

INSTANTIATE_TEST_SUITE_P(Console, ConWrite, ::testing::ValuesIn(writer_cases),
                         [](const auto& info) { return casename::from_text(info.param.name); });

TEST(ConsoleConWrite, LengthZeroOrBelowSendsNothingAndReadsNoByte)
{
    for (std::int32_t length : {0, -1, INT32_MIN}) {
        fake::uart_reset();
        con_write(nullptr, nullptr, length);
        EXPECT_TRUE(fake::uart_accesses().empty()) << "length " << length;
    }
}

// Bytes are signed characters: 0x80..0xFF reach uart_tx_byte, and so THR, as -128..-1.
TEST(ConsoleConWrite, HighBytesReachTheUartSignExtended)
{
    std::string chunk;
    for (int b = 0x7E; b <= 0xFF; ++b) {
        chunk.push_back(static_cast<char>(b));
    }
    fake::uart_reset();
    con_write(nullptr, reinterpret_cast<const signed char*>(chunk.data()),
              static_cast<std::int32_t>(chunk.size()));
    std::vector<std::uint32_t> expected{0x7E, 0x7F};
    for (std::uint32_t b = 0x80; b <= 0xFF; ++b) {
        expected.push_back(0xFFFFFF00 | b);
    }
    EXPECT_EQ(fake::thr_words(), expected);
}

}  // namespace
