// libFuzzer harness for the formatter: arbitrary formats, argument words and strings go through
// con_printf, the writer and the recording UART; the bytes on the line are compared with a
// model of the format language, and ASan watches the 256-byte field buffer, the format and
// every string.
//
// Input: the format's bytes up to the first NUL (or the end of the input). The bytes after
// that NUL are the arguments, taken in the order of the conversions that take one: four bytes,
// little-endian, for a word (missing bytes count as 0), and for %s the bytes up to the next NUL
// (or the end) as the string. The format and each string are copied into heap blocks of exactly
// their size with their NUL, so a read past either NUL is an ASan report.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/uart_regs.h"
#include "fakes.h"

namespace {

constexpr std::size_t max_args = 8;
constexpr std::int64_t text_limit = 256;
const std::string fatal_message = "fatal error in lp_Print!";

// ---- The input's argument records ----

class arg_reader {
public:
    arg_reader(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}

    std::uint32_t word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4 && left_ > 0; ++i, ++p_, --left_) {
            w |= std::uint32_t{*p_} << (8 * i);
        }
        return w;
    }

    std::string string()
    {
        std::string s;
        while (left_ > 0 && *p_ != 0) {
            s.push_back(static_cast<char>(*p_++));
            --left_;
        }
        if (left_ > 0) {  // the NUL that ends it
            ++p_;
            --left_;
        }
        return s;
    }

private:
    const std::uint8_t* p_;
    std::size_t left_;
};

struct argument {
    bool is_string;
    std::uint32_t word;
    std::string text;
};

// ---- Model of the format language and of the writer ----

struct expectation {
    std::string wire;  // the bytes the UART line must carry
    bool halts = false;
    std::vector<argument> args;  // what the call must be given, in order
};

class model {
public:
    model(const std::string& format, arg_reader args) : f_(format), args_(args) {}

    expectation run()
    {
        std::size_t pos = 0;
        for (;;) {
            std::size_t run = pos;
            while (at(pos) != 0 && at(pos) != '%') {
                ++pos;
            }
            if (pos - run > text_limit) {
                return fatal();
            }
            piece(f_.substr(run, pos - run));
            if (at(pos) == 0) {
                break;
            }
            ++pos;
            if (at(pos) == 'l') {
                ++pos;
            }
            bool left = false;
            if (at(pos) == '-') {
                left = true;
                ++pos;
            }
            char pad = ' ';
            if (at(pos) == '0') {
                pad = '0';
                ++pos;
            }
            std::uint32_t digits = 0;
            while (at(pos) >= '0' && at(pos) <= '9') {
                digits = digits * 10 + static_cast<std::uint32_t>(at(pos) - '0');
                ++pos;
            }
            const std::int64_t width = static_cast<std::int32_t>(digits);
            if (at(pos) == '.') {
                ++pos;
                while (at(pos) >= '0' && at(pos) <= '9') {
                    ++pos;
                }
            }
            const char c = at(pos);
            if (c == 0) {
                break;
            }
            ++pos;
            if (!field(c, width, left, pad)) {
                return fatal();
            }
        }
        piece(std::string(1, '\0'));  // the end-of-call piece, which the writer drops
        return std::move(e_);
    }

private:
    char at(std::size_t i) const { return i < f_.size() ? f_[i] : '\0'; }

    // The writer: a lone NUL piece is dropped, every LF is followed by a CR.
    void piece(const std::string& bytes)
    {
        if (bytes.size() == 1 && bytes[0] == '\0') {
            return;
        }
        for (char b : bytes) {
            e_.wire.push_back(b);
            if (b == '\n') {
                e_.wire.push_back('\r');
            }
        }
    }

    expectation fatal()
    {
        piece(fatal_message);
        e_.halts = true;
        return std::move(e_);
    }

    std::uint32_t take_word()
    {
        std::uint32_t w = args_.word();
        e_.args.push_back({false, w, {}});
        return w;
    }

    std::string take_string()
    {
        std::string s = args_.string();
        e_.args.push_back({true, 0, s});
        return s;
    }

    static std::string pad_to(const std::string& text, std::int64_t length, bool left, char fill)
    {
        std::string padding(static_cast<std::size_t>(length) - text.size(), fill);
        return left ? text + padding : padding + text;
    }

    // Sends the piece of one directive; false for a field over the limit.
    bool field(char c, std::int64_t width, bool left, char pad)
    {
        unsigned base = 0;
        switch (c) {
        case 'd': case 'D': case 'u': case 'U': base = 10; break;
        case 'o': case 'O': base = 8; break;
        case 'x': case 'X': base = 16; break;
        case 'b': base = 2; break;
        case 'c': {
            const char ch = static_cast<char>(take_word() & 0xFF);
            // A negative width (a wrapped one) counts as none, as for numbers and strings.
            const std::int64_t length = width > 0 ? width : 1;
            if (length > text_limit) {
                return false;
            }
            piece(pad_to(std::string(1, ch), length, left, ' '));
            return true;
        }
        case 's': {
            const std::string s = take_string();
            const std::int64_t length = std::max<std::int64_t>(width, std::int64_t(s.size()));
            if (length > text_limit) {
                return false;
            }
            piece(pad_to(s, length, left, ' '));
            return true;
        }
        default:
            piece(std::string(1, c));
            return true;
        }

        std::uint32_t value = take_word();
        bool negative = false;
        if ((c == 'd' || c == 'D') && static_cast<std::int32_t>(value) < 0) {
            negative = true;
            value = 0u - value;
        }
        std::string digits;
        do {
            const unsigned r = value % base;
            digits.insert(digits.begin(),
                          static_cast<char>(r < 10 ? '0' + r : (c == 'X' ? 'A' : 'a') + r - 10));
            value /= base;
        } while (value != 0);
        const std::int64_t text = std::int64_t(digits.size()) + (negative ? 1 : 0);
        const std::int64_t length = std::max(width, text);
        if (length > text_limit) {
            return false;
        }
        const std::string sign = negative ? "-" : "";
        if (!left && negative && pad == '0') {
            piece(sign + pad_to(digits, length - 1, false, '0'));
        } else {
            piece(pad_to(sign + digits, length, left, left ? ' ' : pad));
        }
        return true;
    }

    const std::string& f_;
    arg_reader args_;
    expectation e_;
};

// ---- The call, with each argument passed as the type the formatter reads it as ----

const char empty_string[] = "";

struct call_args {
    std::array<std::uint32_t, max_args> words{};
    std::array<const char*, max_args> strings{};
};

template <unsigned Mask, std::size_t I>
auto arg_at(const call_args& a)
{
    if constexpr ((Mask >> I & 1) != 0) {
        return a.strings[I];
    } else {
        return a.words[I];
    }
}

template <unsigned Mask, std::size_t... I>
void call_with(const char* fmt, const call_args& a, std::index_sequence<I...>)
{
    con_printf(fmt, arg_at<Mask, I>(a)...);
}

template <unsigned Mask>
void call_mask(const char* fmt, const call_args& a)
{
    call_with<Mask>(fmt, a, std::make_index_sequence<max_args>{});
}

using call_fn = void (*)(const char*, const call_args&);

template <std::size_t... M>
constexpr std::array<call_fn, sizeof...(M)> make_calls(std::index_sequence<M...>)
{
    return {&call_mask<static_cast<unsigned>(M)>...};
}

// One con_printf per pattern of word and string slots, so that every argument reaches va_arg
// with the type it is read as.
constexpr auto calls = make_calls(std::make_index_sequence<std::size_t{1} << max_args>{});

// ---- Checks ----

std::string shown(const std::string& bytes)
{
    std::string out;
    for (unsigned char b : bytes) {
        char item[8];
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            item[0] = static_cast<char>(b);
            item[1] = '\0';
        } else {
            std::snprintf(item, sizeof item, "\\x%02X", b);
        }
        out += item;
    }
    return out;
}

[[noreturn]] void fail(const char* what, const std::string& format, const expectation& want,
                       const std::string& wire, bool halted)
{
    std::fprintf(stderr, "formatter fuzz: %s\n  format:   \"%s\"\n", what, shown(format).c_str());
    for (const argument& a : want.args) {
        if (a.is_string) {
            std::fprintf(stderr, "  argument: \"%s\"\n", shown(a.text).c_str());
        } else {
            std::fprintf(stderr, "  argument: 0x%08X\n", static_cast<unsigned>(a.word));
        }
    }
    std::fprintf(stderr, "  expected: \"%s\"%s\n  got:      \"%s\"%s\n", shown(want.wire).c_str(),
                 want.halts ? " then the halt" : "", shown(wire).c_str(),
                 halted ? " then the halt" : "");
    std::abort();
}

// Every access is an LSR read or a THR write, and each THR write has an LSR read before and
// after it: the transmitter waits for an empty holding register on both sides of a character.
bool uart_accesses_in_order()
{
    const std::vector<fake::uart_access>& all = fake::uart_accesses();
    bool last_was_write = true;  // a write may not come first
    for (const fake::uart_access& a : all) {
        if (a.write) {
            if (a.offset != UART_THR || last_was_write) {
                return false;
            }
        } else if (a.offset != UART_LSR) {
            return false;
        }
        last_was_write = a.write;
    }
    return all.empty() || !last_was_write;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t format_length = nul ? static_cast<std::size_t>(nul - data) : size;
    const std::string format(reinterpret_cast<const char*>(data), format_length);
    const std::size_t after = nul ? format_length + 1 : size;

    const expectation want = model(format, arg_reader(data + after, size - after)).run();
    if (want.args.size() > max_args) {
        return -1;  // more arguments than the harness passes: not worth keeping
    }

    std::unique_ptr<char[]> fmt(new char[format_length + 1]);
    std::memcpy(fmt.get(), format.data(), format_length);
    fmt[format_length] = '\0';

    std::vector<std::unique_ptr<char[]>> strings;
    call_args args;
    unsigned mask = 0;
    for (std::size_t i = 0; i < max_args; ++i) {
        if (i >= want.args.size()) {
            // Not read by a formatter that follows the format; harmless if one does read it.
            mask |= 1u << i;
            args.strings[i] = empty_string;
        } else if (want.args[i].is_string) {
            const std::string& text = want.args[i].text;
            strings.emplace_back(new char[text.size() + 1]);
            std::memcpy(strings.back().get(), text.data(), text.size());
            strings.back()[text.size()] = '\0';
            mask |= 1u << i;
            args.strings[i] = strings.back().get();
        } else {
            args.words[i] = want.args[i].word;
        }
    }

    fake::uart_reset();
    bool halted = false;
    try {
        calls[mask](fmt.get(), args);
    } catch (const fake::console_halted&) {
        halted = true;  // the fatal stop: a normal outcome
    } catch (const fake::uart_stuck&) {
        fail("waited for a UART that always shows THRE", format, want, fake::wire(), halted);
    }

    const std::string wire = fake::wire();
    if (halted != want.halts || wire != want.wire) {
        fail("the line does not carry the expected bytes", format, want, wire, halted);
    }
    if (!uart_accesses_in_order()) {
        std::fprintf(stderr, "  UART trace: %s\n", fake::trace().c_str());
        fail("UART accesses out of order", format, want, wire, halted);
    }
    return 0;
}
