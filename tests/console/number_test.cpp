// Number conversion: the field layouts, and that exactly the field's bytes are written.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "case_name.h"
#include "console/number.h"

namespace {

// Flags travel as 32-bit integers rather than bool, so rows can also pass 5, -1 or 7 to show that
// non-zero values other than 1 count as set.
constexpr std::int32_t no = 0;
constexpr std::int32_t yes = 1;

// Rows are initialised by position, so the member order must match the table's columns.
struct number_case {
    std::uint32_t value;
    std::uint32_t base;
    // The sign is separate from value, which holds the magnitude: 42 with this set gives "-42",
    // 0x80000000 gives "-2147483648", and 0 still gets its sign, "-0".
    std::int32_t negative;
    // A minimum, never a limit: -42 in width 2 still takes three characters, and a zero or
    // negative width adds no padding.
    std::int32_t width;
    std::int32_t left;
    // '0' goes between the sign and the digits ("-0042"), any other pad before the sign ("**-42").
    // With left set, the fill is spaces whatever the pad.
    char pad;
    std::int32_t upper;
    std::string field;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of number_case.
// The mask keeps a pad of 0xB0 from printing as ffffffb0 where char is signed.
void PrintTo(const number_case& c, std::ostream* os)
{
    *os << "value " << c.value << " base " << c.base << " negative " << c.negative << " width "
        << c.width << " left " << c.left << " pad 0x" << std::hex
        << (static_cast<unsigned>(c.pad) & 0xFF) << std::dec << " upper " << c.upper;
}

// The row's inputs, the defaults left out: 42_base10_negative_width5_pad0 is -42 in a field of
// five padded with '0'.
std::string case_name(const number_case& c)
{
    using casename::from_number;
    std::string s = std::to_string(c.value) + "_base" + std::to_string(c.base);
    // A flag of 1 adds its bare name, other non-zero values add the number too: left = -1 becomes
    // "_leftminus1". This keeps that row apart from the otherwise equal one with left = 1, as
    // gtest needs unique names.
    auto flag = [&](const char* what, std::int32_t v) {
        if (v != 0) {
            s += std::string("_") + what + (v == 1 ? "" : from_number(v));
        }
    };
    flag("negative", c.negative);
    if (c.width != 0) {
        s += "_width" + from_number(c.width);
    }
    flag("left", c.left);
    if (c.pad != ' ') {
        // isalnum is undefined for negative values other than EOF, hence the unsigned type. '0'
        // gives "_pad0", while '*' is not allowed in a test name and becomes "_pad0x2a".
        const auto pad = static_cast<unsigned char>(c.pad);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", pad);
        s += std::string("_pad") + (std::isalnum(pad) ? std::string(1, c.pad) : hex);
    }
    flag("upper", c.upper);
    return s;
}

// These strings must stay above the table: dynamic initialisation in one source file runs in order
// of definition, and the rows copy them.
const std::string ones32(32, '1');
const std::string spaces255_1 = std::string(255, ' ') + "1";
// 257 characters, one more than con_printf accepts for a field; format_number itself still writes
// it in full.
const std::string spaces256_1 = std::string(256, ' ') + "1";

//  value         base neg  width left pad   upper  field
const number_case number_cases[] = {
    {0,           10,  no,  0,    no,  ' ',  no,    "0"},
    {42,          10,  no,  0,    no,  ' ',  no,    "42"},
    {42,          10,  no,  1,    no,  ' ',  no,    "42"},
    {42,          10,  no,  -5,   no,  ' ',  no,    "42"},
    {42,          10,  no,  -5,   yes, ' ',  no,    "42"},
    {4294967295,  10,  no,  0,    no,  ' ',  no,    "4294967295"},
    {4294967295,  2,   no,  0,    no,  ' ',  no,    ones32},
    {4294967295,  8,   no,  0,    no,  ' ',  no,    "37777777777"},
    {4294967295,  16,  no,  0,    no,  ' ',  no,    "ffffffff"},
    {4294967295,  16,  no,  0,    no,  ' ',  yes,   "FFFFFFFF"},
    {4294967295,  36,  no,  0,    no,  ' ',  no,    "1z141z3"},
    {4294967295,  36,  no,  0,    no,  ' ',  yes,   "1Z141Z3"},
    {35,          36,  no,  0,    no,  ' ',  no,    "z"},
    {35,          36,  no,  0,    no,  ' ',  yes,   "Z"},
    {36,          36,  no,  0,    no,  ' ',  no,    "10"},
    {0xABC,       16,  no,  0,    no,  ' ',  no,    "abc"},
    {0xABC,       16,  no,  0,    no,  ' ',  yes,   "ABC"},
    {5,           2,   no,  0,    no,  ' ',  no,    "101"},
    {5,           2,   no,  8,    no,  '0',  no,    "00000101"},
    {8,           8,   no,  0,    no,  ' ',  no,    "10"},
    {0x80000000,  10,  yes, 0,    no,  ' ',  no,    "-2147483648"},
    {0x80060000,  16,  no,  8,    no,  '0',  no,    "80060000"},
    {0x1F,        16,  no,  4,    no,  '0',  yes,   "001F"},
    {42,          10,  no,  5,    no,  ' ',  no,    "   42"},
    {42,          10,  no,  5,    no,  '0',  no,    "00042"},
    {42,          10,  no,  5,    no,  '*',  no,    "***42"},
    {42,          10,  no,  5,    yes, '0',  no,    "42   "},
    {42,          10,  yes, 5,    no,  ' ',  no,    "  -42"},
    {42,          10,  yes, 5,    no,  '0',  no,    "-0042"},
    {42,          10,  yes, 5,    no,  '*',  no,    "**-42"},
    {42,          10,  yes, 5,    yes, ' ',  no,    "-42  "},
    {42,          10,  yes, 5,    yes, '0',  no,    "-42  "},
    {42,          10,  yes, 5,    yes, '*',  no,    "-42  "},
    {42,          10,  yes, 4,    no,  '0',  no,    "-042"},
    {42,          10,  yes, 3,    no,  '0',  no,    "-42"},
    {42,          10,  yes, 2,    no,  '0',  no,    "-42"},
    {42,          10,  yes, 0,    no,  '0',  no,    "-42"},
    {42,          10,  yes, -3,   no,  '0',  no,    "-42"},
    {7,           10,  no,  4,    no,  '*',  no,    "***7"},
    {5,           10,  yes, 4,    no,  '*',  no,    "**-5"},
    {0,           10,  yes, 0,    no,  ' ',  no,    "-0"},
    {0,           10,  yes, 4,    no,  '0',  no,    "-000"},
    {0,           2,   no,  3,    no,  '0',  no,    "000"},
    {1,           10,  no,  256,  no,  ' ',  no,    spaces255_1},
    {1,           10,  no,  257,  no,  ' ',  no,    spaces256_1},
    // Any non-zero flag is set.
    {42,          10,  5,   5,    no,  '0',  no,    "-0042"},
    {42,          10,  no,  5,    -1,  '0',  no,    "42   "},
    {0xAB,        16,  no,  0,    no,  ' ',  7,     "AB"},
    // All eight pad bits count: 0xB0 is not '0' and is stored unchanged.
    {42,          10,  yes, 5,    no,  '\xB0', no,  "\xB0\xB0-42"},
    {42,          10,  no,  4,    no,  '\xB0', no,  "\xB0\xB0" "42"},
};

class FormatNumber : public ::testing::TestWithParam<number_case> {};

TEST_P(FormatNumber, Field)
{
    const number_case& c = GetParam();
    constexpr std::size_t guard = 16;
    // Must not occur in any expected field at a place where a missed write should be noticed,
    // since an equal byte looks unwritten.
    constexpr char untouched = '\x5A';
    // The middle 300 bytes must hold the longest field in the table, now 257 characters.
    std::array<char, guard + 300 + guard> memory;
    memory.fill(untouched);
    char* buffer = memory.data() + guard;

    std::int32_t length =
        format_number(buffer, c.value, c.base, c.negative, c.width, c.left, c.pad, c.upper);

    // Fatal on mismatch, because the length sets how many bytes the next check reads.
    ASSERT_EQ(length, static_cast<std::int32_t>(c.field.size()));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), c.field);
    // Nothing before the buffer and nothing after the field is written: no NUL, no scratch.
    for (std::size_t i = 0; i < memory.size(); ++i) {
        bool in_field = i >= guard && i < guard + static_cast<std::size_t>(length);
        if (!in_field) {
            // Positions are relative to the buffer: for i = 15 the unsigned difference wraps and
            // the cast shows it as -1, the byte just before the field.
            ASSERT_EQ(memory[i], untouched) << "byte " << static_cast<long>(i - guard);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Console, FormatNumber, ::testing::ValuesIn(number_cases),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
