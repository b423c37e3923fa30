/* Number conversion: one unsigned 32-bit value as a field of text. */
#ifndef CONSOLE_NUMBER_H
#define CONSOLE_NUMBER_H

#include <cstdint>

/* Writes value in base (2 to 36) at buffer, with '-' in front when negative is non-zero, padded
 * to width (signed; 0 or below asks for none): left-justified with spaces when left is non-zero;
 * otherwise with pad in front, except that a '0' pad goes between the sign and the digits.
 * Letters are upper case when upper is non-zero. Writes exactly the returned number of bytes,
 * no NUL: the larger of width and the digit count plus the sign. */
extern "C" std::int32_t format_number(char* buffer, std::uint32_t value, std::uint32_t base,
                                      std::int32_t negative, std::int32_t width, std::int32_t left,
                                      char pad, std::int32_t upper);

#endif
