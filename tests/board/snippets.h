// Small hand-assembled programs for the board's tests, as big-endian bytes.
#ifndef TESTS_BOARD_SNIPPETS_H
#define TESTS_BOARD_SNIPPETS_H

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace snippet {

using Bytes = std::vector<std::uint8_t>;

inline Bytes words(std::initializer_list<std::uint32_t> ws) {
    Bytes b;
    for (std::uint32_t w : ws)
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<std::uint8_t>(w >> s));
    return b;
}

}  // namespace snippet

#endif
