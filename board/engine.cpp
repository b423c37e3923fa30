// The Unicorn engine's owner, the cores it offers, and the one place its errors become
// messages.
#include "board/engine.h"

#include <string>

namespace board {

namespace {

struct CpuModel {
    Cpu cpu;
    const char* name;
    uc_cpu_mips32 model;
    const char* model_name;
    // The model's own Config, K0 = 2 as a boot monitor leaves it: M (Config1 follows),
    // BE, MT = 1 (TLB); AR (bits 12..10) is the release less one.
    std::uint32_t config;
};

constexpr CpuModel cpu_models[] = {
    {Cpu::mips4kc, "4kc", UC_CPU_MIPS32_4KC, "4Kc", 0x80008082},
    {Cpu::mips24kc, "24kc", UC_CPU_MIPS32_24KC, "24Kc", 0x80008482},
    {Cpu::mips74kc, "74kc", UC_CPU_MIPS32_74KF, "74Kf", 0x80008482},
};

const CpuModel& model_of(Cpu cpu) {
    for (const CpuModel& m : cpu_models)
        if (m.cpu == cpu)
            return m;
    throw Error("unknown processor " + std::to_string(static_cast<int>(cpu)));
}

}  // namespace

const char* to_string(Cpu cpu) { return model_of(cpu).name; }

std::optional<Cpu> cpu_from_string(const std::string& name) {
    for (const CpuModel& m : cpu_models)
        if (name == m.name)
            return m.cpu;
    return std::nullopt;
}

std::uint32_t default_config(Cpu cpu) { return model_of(cpu).config; }

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK)
        throw Error(std::string(what) + ": " + uc_strerror(err));
}

Engine::Engine(Cpu cpu) {
    const CpuModel& m = model_of(cpu);
    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc_),
          "opening the MIPS32 core");
    try {
        // The model takes effect only before the first mapping.
        check(uc_ctl_set_cpu_model(uc_, m.model), (std::string("selecting the ") + m.model_name + " core").c_str());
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
