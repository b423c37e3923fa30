// Formatter: console bytes for formats and arguments, through con_printf, the writer and the
// recording UART, down to the words stored in THR.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "boot/layout.h"
#include "console/console.h"
#include "console/uart_regs.h"
#include "fakes.h"

namespace {

using namespace std::string_literals;

const std::string fatal = "fatal error in lp_Print!";

struct format_case {
    std::string name;            // the test's name
    std::string format;          // shown in failure output
    std::function<void()> call;  // the con_printf call
    std::string wire;            // bytes on the line, CR after LF already added
    bool halts;                  // ends in the fatal stop
};

void describe(const std::string& format, std::ostream* os)
{
    *os << '"';
    for (std::size_t i = 0; i < format.size();) {
        std::size_t run = 1;
        while (i + run < format.size() && format[i + run] == format[i]) {
            ++run;
        }
        unsigned char b = static_cast<unsigned char>(format[i]);
        if (run > 8) {
            *os << "<" << run << " x '" << format[i] << "'>";
        } else {
            for (std::size_t k = 0; k < run; ++k) {
                if (b == '\n') {
                    *os << "\\n";
                } else if (b < 0x20 || b >= 0x7F) {
                    *os << "\\x" << std::hex << static_cast<unsigned>(b) << std::dec;
                } else {
                    *os << format[i];
                }
            }
        }
        i += run;
    }
    *os << '"';
}

// Failure output and test names show the format, long runs and high bytes shortened.
void PrintTo(const format_case& c, std::ostream* os)
{
    std::ostringstream text;
    describe(c.format, &text);
    std::string s = text.str();
    *os << (s.size() > 48 ? s.substr(0, 45) + "..." : s);
}

// A row that returns normally: its name, the format, the bytes on the line, then the argument
// words.
template <typename... Args>
format_case prints(const char* name, const char* fmt, std::string wire, Args... args)
{
    return {name, fmt, [=] { con_printf(fmt, args...); }, std::move(wire), false};
}

// A row that ends in the fatal stop after the bytes given.
template <typename... Args>
format_case halts(const char* name, const char* fmt, std::string before, Args... args)
{
    return {name, fmt, [=] { con_printf(fmt, args...); }, before + fatal, true};
}

const std::string a256(256, 'A');
const std::string a257(257, 'A');
const std::string a256_then_d = a256 + "%d";
const std::string xy_d_then_a257 = "xy%d" + a257;
const std::string spaces255 = std::string(255, ' ');
const std::string spaces253 = std::string(253, ' ');
const std::string ones32(32, '1');

std::string with_high_bytes()
{
    std::string s;
    for (int b = 0x80; b <= 0xFF; ++b) {
        s.push_back(static_cast<char>(b));
    }
    return s;
}
const std::string high_bytes = with_high_bytes();
const std::string high_bytes_then_c = high_bytes + "%c";

const format_case format_cases[] = {
    // The boot messages.
    prints("start_message", "Starting kernel at %08x...\n\n", "Starting kernel at 80060000...\n\r\n\r",
           layout::kernel_load_addr),
    prints("done_message", "done!\n", "done!\n\r"),
    prints("halt_message", "\nSystem halted!\n", "\n\rSystem halted!\n\r"),
    prints("decompressing_message", "Decompressing kernel... ", "Decompressing kernel... "),
    prints("plain_text", "abc", "abc"),
    // Numbers.
    prints("d_int32_min", "[%d]", "[-2147483648]", INT32_MIN),
    prints("d_minus_1", "[%d]", "[-1]", -1),
    prints("d_int32_max", "[%d]", "[2147483647]", INT32_MAX),
    prints("u_all_ones", "[%u]", "[4294967295]", -1),
    prints("upper_D_U_O", "[%D %U %O]", "[8 8 10]", 8, 8, 8),
    prints("x_and_X", "[%x %X]", "[ab AB]", 171, 171),
    prints("b_5", "[%b]", "[101]", 5),
    prints("b_all_ones", "[%b]", "[" + ones32 + "]", -1),
    prints("d_zero", "[%d]", "[0]", 0),
    prints("x_zero", "[%x]", "[0]", 0),
    prints("b_zero", "[%b]", "[0]", 0),
    prints("five_conversions", "%d%d%d%d%d", "12345", 1, 2, 3, 4, 5),
    // Bytes that are not conversions print themselves, without flags or width.
    prints("percent_with_width", "[%5%]", "[%]"),
    prints("percent_with_width_then_d", "[%5%%d]", "[%7]", 7),
    prints("unknown_q", "[%q%d]", "[q7]", 7),
    prints("space_is_no_flag", "[% d]", "[ d]", 7),
    prints("plus_is_no_flag", "[%+d]", "[+d]", 7),
    prints("i_is_no_conversion", "[%i]", "[i]", 7),
    // Directive elements in their fixed order only: an element out of order is the conversion.
    prints("minus_after_zero", "[%0-5d]", "[-5d]", 7),
    prints("l_after_minus", "[%-l5d]", "[l5d]", 7),
    prints("l_after_width", "[%08lx]", "[lx]", 7),
    prints("l_twice", "[%lld]", "[ld]", 7),
    prints("l_minus_width", "[%l-5d]", "[7    ]", 7),
    prints("l_zero_width", "[%l05d]", "[00007]", 7),
    prints("ld_and_lx", "[%ld %lx]", "[7 ff]", 7, 255),
    prints("zero_repeated", "[%00005d]", "[00042]", 42),
    prints("minus_and_zero_pad_with_spaces", "[%-05d]", "[42   ]", 42),
    prints("zero_width_negative", "[%05d]", "[-0042]", -42),
    prints("width_negative", "[%5d]", "[  -42]", -42),
    prints("minus_width_negative", "[%-5d]", "[-42  ]", -42),
    prints("precision_skipped", "[%.5d]", "[42]", 42),
    prints("width_then_empty_precision", "[%5.d]", "[   42]", 42),
    // The width wraps modulo 2^32 and is signed: 4294967297 is 1, 4294967295 is -1 (none).
    prints("width_wraps_to_1", "[%4294967297d]", "[7]", 7),
    prints("width_wraps_to_5", "[%4294967301d]", "[    7]", 7),
    prints("width_wraps_to_minus_1", "[%4294967295d]", "[7]", 7),
    prints("s_width_wraps_to_int32_min", "[%2147483648s]", "[abc]", "abc"),
    prints("c_width_wraps_to_minus_1", "[%4294967295c]", "[A]", 65),
    // Strings: no pad character, no precision.
    prints("s_no_precision", "[%.2s]", "[abcdef]", "abcdef"),
    prints("s_zero_pads_with_spaces", "[%05s]", "[  abc]", "abc"),
    prints("s_left", "[%-5s]", "[abc  ]", "abc"),
    prints("s_width_below_length", "[%1s]", "[abc]", "abc"),
    prints("s_empty_width_3", "[%3s]", "[   ]", ""),
    prints("s_empty", "[%s]", "[]", ""),
    // Characters: low 8 bits, spaces only, a lone NUL chunk is dropped.
    prints("c_low_8_bits", "[%c]", "[A]", 321),
    prints("c_zero_pads_with_spaces", "[%03c]", "[  A]", 65),
    prints("c_left", "[%-3c]", "[A  ]", 65),
    prints("c_nul_dropped", "[%c]", "[]", 0),
    prints("c_left_nul_dropped", "[%-c]", "[]", 0),
    prints("c_width_1_nul_dropped", "[%1c]", "[]", 0),
    prints("c_width_3_nul_sent", "[%3c]", "[  \0]"s, 0),
    prints("c_left_width_3_nul_sent", "[%-3c]", "[\0  ]"s, 0),
    // The format ends at its NUL, in a directive too.
    prints("ends_after_percent", "abc%", "abc"),
    prints("ends_in_width", "%5", ""),
    prints("empty_format", "", ""),
    // Bytes 0x80..0xFF of the format, of a character and of a string go out unchanged.
    prints("high_bytes_in_format", high_bytes.c_str(), high_bytes),
    prints("high_byte_c", high_bytes_then_c.c_str(), high_bytes + "\xC8", 0xC8),
    prints("high_bytes_s", "%s", high_bytes, high_bytes.c_str()),
    // The 256-character limit on literal runs and fields.
    prints("literal_run_256", a256_then_d.c_str(), a256 + "5", 5),
    halts("literal_run_257_halts", a257.c_str(), ""),
    halts("literal_run_257_after_d_halts", xy_d_then_a257.c_str(), "xy5", 5),
    halts("d_width_257_after_text_halts", "xy%257d", "xy", 1),
    prints("d_width_256", "%256d", spaces255 + "1", 1),
    prints("d_left_width_256", "%-256d", "1" + spaces255, 1),
    halts("d_width_257_halts", "%257d", "", 1),
    halts("d_left_width_257_halts", "%-257d", "", 1),
    halts("u_width_257_halts", "%257u", "", 1),
    halts("o_width_257_halts", "%257o", "", 1),
    halts("x_width_257_halts", "%257x", "", 1),
    halts("X_width_257_halts", "%257X", "", 1),
    halts("b_width_257_halts", "%257b", "", 1),
    prints("s_width_256", "%256s", spaces253 + "abc", "abc"),
    halts("s_width_257_halts", "%257s", "", "abc"),
    prints("s_of_256", "%s", a256, a256.c_str()),
    halts("s_of_257_halts", "%s", "", a257.c_str()),
    halts("s_of_257_after_text_halts", "ab%s", "ab", a257.c_str()),
    prints("c_width_256", "%256c", spaces255 + "A", 65),
    prints("c_left_width_256", "%-256c", "A" + spaces255, 65),
    halts("c_width_257_halts", "%257c", "", 65),
    halts("c_left_width_257_halts", "%-257c", "", 65),
};

class ConPrintf : public ::testing::TestWithParam<format_case> {};

TEST_P(ConPrintf, ConsoleBytes)
{
    const format_case& c = GetParam();
    fake::uart_reset();
    bool halted = false;
    try {
        c.call();
    } catch (const fake::console_halted&) {
        halted = true;
    }
    EXPECT_EQ(halted, c.halts);
    EXPECT_EQ(fake::wire(), c.wire);

    // Every byte is one THR store of the character widened with its sign, between LSR reads
    // that show the holding register empty, and the UART is touched nowhere else.
    const auto& accesses = fake::uart_accesses();
    const auto words = fake::thr_words();
    ASSERT_EQ(accesses.size(), 3 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_FALSE(accesses[3 * i].write);
        EXPECT_EQ(accesses[3 * i].offset, std::uint32_t{UART_LSR});
        EXPECT_TRUE(accesses[3 * i + 1].write);
        EXPECT_EQ(accesses[3 * i + 1].offset, std::uint32_t{UART_THR});
        EXPECT_FALSE(accesses[3 * i + 2].write);
        EXPECT_EQ(accesses[3 * i + 2].offset, std::uint32_t{UART_LSR});
        auto sign_extended = static_cast<std::uint32_t>(static_cast<std::int32_t>(
            static_cast<signed char>(words[i] & 0xFF)));
        EXPECT_EQ(words[i], sign_extended) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Console, ConPrintf, ::testing::ValuesIn(format_cases),
                         [](const auto& info) { return info.param.name; });

// The high bytes of the format reach THR as the words -128..-1, not 0x80..0xFF.
TEST(ConsoleConPrintf, HighFormatBytesAreNegativeWords)
{
    fake::uart_reset();
    con_printf(high_bytes.c_str());
    const auto words = fake::thr_words();
    ASSERT_EQ(words.size(), 128u);
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(static_cast<std::int32_t>(words[i]), static_cast<std::int32_t>(i) - 128);
    }
}

}  // namespace
