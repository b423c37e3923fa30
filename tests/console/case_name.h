// Test names from the tables' own descriptions: gtest takes letters, digits and '_' only, and
// a name that stays the same on every listing is one CTest can be told to run again.
#ifndef TESTS_CONSOLE_CASE_NAME_H
#define TESTS_CONSOLE_CASE_NAME_H

#include <cctype>
#include <cstdint>
#include <string>

namespace casename {

// "never ready after the write: one write" -> never_ready_after_the_write_one_write; a minus
// sign before a digit is kept as a word, so that -128 and 128 stay apart.
inline std::string from_text(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else if (c == '-' && i + 1 < text.size() &&
                   std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += "minus";
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') {
        out.pop_back();
    }
    return out;
}

// A signed number as a name part: 5, minus5.
inline std::string from_number(std::int64_t v)
{
    return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v);
}

}  // namespace casename

#endif
