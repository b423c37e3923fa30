// Owner of the Unicorn engine: one MIPS32 big-endian core, closed when the owner goes.
#ifndef BOARD_ENGINE_H
#define BOARD_ENGINE_H

#include <unicorn/unicorn.h>

namespace board {

// Throws Error with the emulator's own text when err is not UC_ERR_OK.
void check(uc_err err, const char* what);

class Engine {
public:
    Engine();  // a 24Kf: MIPS32 release 2, the class of core on these SoCs
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    uc_engine* get() const { return uc_; }

private:
    uc_engine* uc_ = nullptr;
};

}  // namespace board

#endif
