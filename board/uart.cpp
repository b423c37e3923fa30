// UART model: the line status follows the run's script, THR bytes go to the console.
#include "board/uart.h"

#include "console/uart_regs.h"

namespace board {

Uart::Uart(const UartScript& script, std::uint64_t& seq)
    : script_(script), seq_(seq), busy_left_(script.busy_first) {}

void Uart::record(bool write, std::uint32_t offset, unsigned size, std::uint32_t value) {
    if (log_.size() < log_limit)
        log_.push_back({write, offset, size, value, seq_++});
    else
        ++dropped_;
}

std::optional<std::uint32_t> Uart::read(std::uint32_t offset, unsigned size) {
    if (offset != UART_LSR || size != 4) {
        record(false, offset, size, 0);
        return std::nullopt;
    }
    std::uint32_t value = script_.ready_value;
    if (script_.never_ready || stuck_) {
        value = script_.busy_value;
    } else if (busy_left_ > 0) {
        --busy_left_;
        value = script_.busy_value;
    }
    record(false, offset, size, value);
    return value;
}

bool Uart::write(std::uint32_t offset, unsigned size, std::uint32_t value) {
    record(true, offset, size, value);
    if (offset != UART_THR || size != 4)
        return false;
    // The line carries bits 7..0; the UART ignores the rest of the word.
    console_.push_back(static_cast<char>(value & 0xFF));
    ++writes_;
    busy_left_ = script_.busy_after_write;
    if (script_.stuck_after_write != 0 && writes_ >= script_.stuck_after_write)
        stuck_ = true;
    return true;
}

}  // namespace board
