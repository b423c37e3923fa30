// The SoC's 16550-style UART as the loader uses it: THR written, LSR polled, 32-bit words.
#ifndef BOARD_UART_H
#define BOARD_UART_H

#include "board/board.h"
#include "board/peripheral.h"

#include <cstdint>
#include <string>
#include <vector>

namespace board {

// Answers LSR polls with the script's ready or busy value and turns each accepted THR write into a
// console byte that restarts the busy countdown; refused accesses are logged too.
class Uart : public Peripheral {
public:
    // Past this, an access only raises dropped_ and takes no sequence number.
    static constexpr std::size_t log_limit = 1'000'000;

    Uart(const UartScript& script, std::uint64_t& seq);

    std::optional<std::uint32_t> read(std::uint32_t offset, unsigned size) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value) override;

    const std::string& console() const { return console_; }
    std::vector<UartAccess>& log() { return log_; }
    std::uint64_t dropped() const { return dropped_; }

private:
    void record(bool write, std::uint32_t offset, unsigned size, std::uint32_t value);

    UartScript script_;
    // The counter belongs to the creator and must outlive this object.
    std::uint64_t& seq_;
    std::uint32_t busy_left_;
    std::uint32_t writes_ = 0;
    // Never cleared once set: LSR then stays busy.
    bool stuck_ = false;
    std::string console_;
    std::vector<UartAccess> log_;
    std::uint64_t dropped_ = 0;
};

}  // namespace board

#endif
