// The Unicorn engine's owner and the one place its errors become messages.
#include "board/engine.h"

#include "board/board.h"

#include <string>

namespace board {

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK)
        throw Error(std::string(what) + ": " + uc_strerror(err));
}

Engine::Engine() {
    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc_),
          "opening the MIPS32 core");
    try {
        check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_24KF), "selecting the 24Kf core");
        // No exit address: a run ends only when a hook says so.
        check(uc_ctl_exits_enable(uc_), "disabling the exit address");
    } catch (...) {
        uc_close(uc_);
        throw;
    }
}

Engine::~Engine() {
    if (uc_)
        uc_close(uc_);
}

}  // namespace board
