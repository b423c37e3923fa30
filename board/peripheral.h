// What a memory-mapped device offers the board's dispatcher.
#ifndef BOARD_PERIPHERAL_H
#define BOARD_PERIPHERAL_H

#include <cstdint>
#include <optional>

namespace board {

class Peripheral {
public:
    virtual ~Peripheral() = default;
    // nullopt / false: the device does not expect this access; the dispatcher faults the run.
    virtual std::optional<std::uint32_t> read(std::uint32_t offset, unsigned size) = 0;
    virtual bool write(std::uint32_t offset, unsigned size, std::uint32_t value) = 0;
};

}  // namespace board

#endif
