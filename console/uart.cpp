/* UART transmitter: polled, unbuffered, one character a call. */
#include "console/uart.h"

#include "console/uart_io.h"

namespace {

/* LSR bit 5 alone decides; error and receive bits are of no interest to an output-only console. */
inline void wait_holding_register_empty()
{
    while ((uart_read(uart::lsr) & uart::lsr_thre) == 0) {
    }
}

}  // namespace

extern "C" void uart_tx_byte(std::int32_t c)
{
    wait_holding_register_empty();
    uart_write(uart::thr, static_cast<std::uint32_t>(c));
    /* Waiting again after the write makes every call end with the holding register free, so the
     * caller's next step starts only once the UART has taken this character on. */
    wait_holding_register_empty();
}
