/* Formatter and console entry: literal runs go out straight from the format, fields are built
 * one at a time in a 256-byte buffer on the formatter's stack. */
#include "console/format.h"

#include <cstdint>

#include "console/halt.h"
#include "console/number.h"
#include "console/writer.h"

namespace {

/* Longest literal run or field; the field buffer holds exactly one such field. */
constexpr std::int32_t text_limit = 256;

/* Read-only data, each message on a word boundary. Objects of their own rather than literals:
 * the linker would fold the empty string into the tail of another message. The end-of-call
 * piece is the NUL of an empty string. */
alignas(4) constexpr char fatal_message[] = "fatal error in lp_Print!";
alignas(4) constexpr char end_of_call[] = "";
constexpr std::int32_t fatal_message_length = sizeof fatal_message - 1;

void send(const char* bytes, std::int32_t length)
{
    con_write(nullptr, reinterpret_cast<const signed char*>(bytes), length);
}

[[noreturn]] void fatal_stop()
{
    send(fatal_message, fatal_message_length);
    console_halt();
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::uint32_t next_word(arg_cursor& args)
{
    return va_arg(args.list, std::uint32_t);
}

const char* next_string(arg_cursor& args)
{
    return va_arg(args.list, const char*);
}

/* The pad character plays no part: a character field is filled with spaces. */
std::int32_t char_field(char* field, char c, std::int32_t width, std::int32_t left)
{
    /* A negative width (only a wrapped width of ten or more digits gives one) counts as none,
     * as for numbers and strings. */
    std::int32_t length = width > 0 ? width : 1;
    if (length > text_limit) {
        fatal_stop();
    }
    std::int32_t at = left ? 0 : length - 1;
    for (std::int32_t i = 0; i < length; ++i) {
        field[i] = ' ';
    }
    field[at] = c;
    return length;
}

/* Neither the pad character nor the precision plays a part: strings are padded with spaces and
 * never cut. */
std::int32_t string_field(char* field, const char* s, std::int32_t width, std::int32_t left)
{
    std::int32_t text = 0;
    while (s[text] != '\0') {
        ++text;
    }
    std::int32_t length = width > text ? width : text;
    if (length > text_limit) {
        fatal_stop();
    }
    std::int32_t fill = length - text;
    char* out = field;
    if (!left) {
        for (std::int32_t i = 0; i < fill; ++i) {
            *out++ = ' ';
        }
    }
    for (std::int32_t i = 0; i < text; ++i) {
        *out++ = s[i];
    }
    if (left) {
        for (std::int32_t i = 0; i < fill; ++i) {
            *out++ = ' ';
        }
    }
    return length;
}

std::int32_t number_field(char* field, std::uint32_t value, std::uint32_t base,
                          std::int32_t negative, std::int32_t width, std::int32_t left, char pad,
                          std::int32_t upper)
{
    /* A 32-bit value has at most 32 digits and a sign, so only the width can pass the limit. */
    if (width > text_limit) {
        fatal_stop();
    }
    return format_number(field, value, base, negative, width, left, pad, upper);
}

}  // namespace

extern "C" void lp_Print(const char* fmt, arg_cursor* args)
{
    char field[text_limit];
    const char* p = fmt;

    for (;;) {
        const char* run = p;
        while (*p != '\0' && *p != '%') {
            ++p;
        }
        std::int32_t run_length = static_cast<std::int32_t>(p - run);
        if (run_length > text_limit) {
            fatal_stop();
        }
        send(run, run_length);
        if (*p == '\0') {
            break;
        }

        /* Directive: each element optional, at most once, in this fixed order; the first byte
         * that fits none of the elements still to come is the conversion character. */
        ++p;
        if (*p == 'l') {
            ++p;
        }
        std::int32_t left = 0;
        if (*p == '-') {
            left = 1;
            ++p;
        }
        char pad = ' ';
        if (*p == '0') {
            pad = '0';
            ++p;
        }
        std::uint32_t width_digits = 0; /* wraps modulo 2^32, then read as signed */
        while (is_digit(*p)) {
            width_digits = width_digits * 10 + static_cast<std::uint32_t>(*p - '0');
            ++p;
        }
        std::int32_t width = static_cast<std::int32_t>(width_digits);
        if (*p == '.') {
            ++p;
            while (is_digit(*p)) {
                ++p;
            }
        }
        const char* conversion = p;
        if (*conversion == '\0') {
            break;
        }
        ++p;

        const char c = *conversion;
        std::int32_t length;
        if (c == 'c') {
            length = char_field(field, static_cast<char>(next_word(*args)), width, left);
        } else if (c == 's') {
            length = string_field(field, next_string(*args), width, left);
        } else {
            std::uint32_t base;
            switch (c) {
            case 'd':
            case 'D':
            case 'u':
            case 'U':
                base = 10;
                break;
            case 'o':
            case 'O':
                base = 8;
                break;
            case 'x':
            case 'X':
                base = 16;
                break;
            case 'b':
                base = 2;
                break;
            default:
                /* Not a conversion: the byte prints itself, straight from the format. */
                send(conversion, 1);
                continue;
            }
            std::uint32_t value = next_word(*args);
            std::int32_t negative = 0;
            /* Negating as unsigned: the most negative word becomes 2^31. */
            if ((c == 'd' || c == 'D') && static_cast<std::int32_t>(value) < 0) {
                negative = 1;
                value = 0u - value;
            }
            length = number_field(field, value, base, negative, width, left, pad, c == 'X');
        }
        send(field, length);
    }

    send(end_of_call, 1);
}

extern "C" void con_printf(const char* fmt, ...)
{
    arg_cursor args;
    va_start(args.list, fmt);
    lp_Print(fmt, &args);
    va_end(args.list);
}
