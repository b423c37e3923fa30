/* Number conversion: digits least significant first, then one reversal in place. No digit table
 * and no scratch storage: the field is built in the caller's buffer alone. */
#include "console/number.h"

namespace {

/* Swaps byte i with byte last - i while i < last - i. */
void reverse(char* field, std::int32_t last)
{
    for (std::int32_t i = 0; i < last - i; ++i) {
        char c = field[i];
        field[i] = field[last - i];
        field[last - i] = c;
    }
}

}  // namespace

extern "C" std::int32_t format_number(char* buffer, std::uint32_t value, std::uint32_t base,
                                      std::int32_t negative, std::int32_t width, std::int32_t left,
                                      char pad, std::int32_t upper)
{
    std::int32_t n = 0;
    do {
        /* Remainder and quotient of the same operands: one divu gives both. */
        std::uint32_t digit = value % base;
        value /= base;
        buffer[n++] = static_cast<char>(digit < 10 ? '0' + digit : (upper ? 'A' : 'a') + digit - 10);
    } while (value != 0);
    if (negative) {
        buffer[n++] = '-';
    }

    std::int32_t length = width > n ? width : n;

    if (left) {
        for (std::int32_t i = n; i < length; ++i) {
            buffer[i] = ' ';
        }
        reverse(buffer, n - 1);
    } else if (negative && pad == '0') {
        /* Zeros go between the sign and the digits: they overwrite the sign, which moves to the
         * far end of the reversed text. */
        for (std::int32_t i = n - 1; i < length - 1; ++i) {
            buffer[i] = '0';
        }
        buffer[length - 1] = '-';
        reverse(buffer, length - 1);
    } else {
        for (std::int32_t i = n; i < length; ++i) {
            buffer[i] = pad;
        }
        reverse(buffer, length - 1);
    }
    return length;
}
