// Owner of the Unicorn engine: one MIPS32 big-endian core, closed when the owner goes.
#ifndef BOARD_ENGINE_H
#define BOARD_ENGINE_H

#include "board/board.h"

#include <unicorn/unicorn.h>

namespace board {

// Throws Error with the emulator's own text when err is not UC_ERR_OK.
void check(uc_err err, const char* what);

class Engine {
public:
    explicit Engine(Cpu cpu);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    uc_engine* get() const { return uc_; }

private:
    uc_engine* uc_ = nullptr;
};

}  // namespace board

#endif
