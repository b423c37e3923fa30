/* Console writer: hands a counted chunk of text to the UART byte by byte, adding CR after LF. */
#include "console/writer.h"

#include "console/uart.h"

extern "C" void con_write(void* /*context*/, const signed char* bytes, std::int32_t length)
{
    /* The formatter's end-of-call chunk: the byte is looked at only for a one-byte chunk. */
    if (length == 1 && bytes[0] == '\0') {
        return;
    }
    for (std::int32_t i = 0; i < length; ++i) {
        /* Widened with its sign: 0x80..0xFF reach the UART as -128..-1. */
        uart_tx_byte(bytes[i]);
        if (bytes[i] == '\n') {
            uart_tx_byte('\r');
        }
    }
}
