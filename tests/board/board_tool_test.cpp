// The board tool as a script uses it: whether its exit status says that the image boots,
// and what it says when it refuses to run.
#include "board/board.h"
#include "board_paths.h"
#include "boot/layout.h"
#include "image_test_util.h"
#include "snippets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using snippet::words;

struct ToolCase {
    const char* name;
    std::vector<std::string> args;  // @demo, @damaged and @halt, @ri, @uart stand for the files
    int status;
    const char* output;  // a part of what it prints
};

class Tool : public ::testing::TestWithParam<ToolCase> {};

TEST_P(Tool, ExitStatusSaysHowTheRunEnded) {
    const imagetest::Scratch s;
    // The demo image with its stream damaged: the range coder's first byte must be zero,
    // so the loader reports a data error and halts.
    imagetest::Bytes image = imagetest::read_file(DEMO_IMAGE);
    const std::uint32_t payload = imagetest::symbols_by_name(s, DEMO_LOADER_ELF).at("payload_start").value;
    image.at(imagetest::segments(s, DEMO_IMAGE).at(0).offset + (payload - LOADER_LINK_ADDR) + 13) ^= 0x80;
    imagetest::write_file(s / "damaged.img", image);
    imagetest::write_file(s / "halt.bin", words({0x1000ffff,    // b    .
                                                 0x00000000})); // nop
    imagetest::write_file(s / "ri.bin", words({0x7c00003f}));  // a SPECIAL3 function MIPS32 does not define
    imagetest::write_file(s / "uart.bin", words({0x3c08b802,    // lui t0, 0xb802
                                                 0xa1000000})); // sb  zero, 0(t0)   the UART takes words only

    std::vector<std::string> argv = {BOARD_TOOL};
    for (const std::string& a : GetParam().args) {
        if (a == "@demo")
            argv.push_back(DEMO_IMAGE);
        else if (a[0] == '@')
            argv.push_back(s / (a.substr(1) + (a == "@damaged" ? ".img" : ".bin")));
        else
            argv.push_back(a);
    }
    const image::RunResult r = imagetest::run(s, argv);
    EXPECT_EQ(r.status, GetParam().status) << r.output;
    EXPECT_NE(r.output.find(GetParam().output), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Board, Tool,
    ::testing::Values(
        // 0: the kernel was reached.
        ToolCase{"KernelRunsOnToItsOwnHalt", {"@demo"}, 0, " ok\n\nend: halt"},
        ToolCase{"StopsAtTheKernel", {"--stop-at-kernel", "@demo"}, 0, "end: kernel"},
        ToolCase{"RawProgramExpectedToHalt", {"--expect", "halt", "--raw", "0x80100000", "@halt"}, 0, "end: halt"},
        // 3: a halt short of the kernel.
        ToolCase{"LoaderHaltsOnABadStream", {"@damaged"}, 3, "data error!\n"},
        ToolCase{"LoaderHaltsBeforeTheKernelEntry", {"--stop-at-kernel", "@damaged"}, 3, "end: halt"},
        ToolCase{"RawProgramHalts", {"--raw", "0x80100000", "@halt"}, 3, "end: halt"},
        ToolCase{"KernelWhereAHaltWasExpected", {"--expect", "halt", "--stop-at-kernel", "@demo"}, 3, "end: kernel"},
        // 1: an exception, a fault, a spent budget.
        ToolCase{"BudgetSpent", {"--budget", "10000", "@demo"}, 1, "end: budget"},
        ToolCase{"Exception", {"--expect", "halt", "--raw", "0x80100000", "@ri"}, 1, "end: exception: RI"},
        ToolCase{"Fault", {"--raw", "0x80100000", "@uart"}, 1, "end: fault"},
        // 2: refused before the run.
        ToolCase{"UnknownOption", {"--fast", "@demo"}, 2, "unknown option --fast"},
        ToolCase{"UnknownEnd", {"--expect", "kernel-or-halt", "@demo"}, 2, "--expect takes kernel or halt"},
        ToolCase{"UnknownCore", {"--cpu", "5kc", "@demo"}, 2, "(4kc, 24kc or 74kc)"},
        ToolCase{"NoRam", {"--ram", "0", "@demo"}, 2, "the board takes 1 to 384 MiB"},
        ToolCase{"TooMuchRam", {"--ram", "100000", "@demo"}, 2, "the board takes 1 to 384 MiB"},
        ToolCase{"NoSuchImage", {"nosuch.img"}, 2, "cannot open nosuch.img: No such file or directory"},
        ToolCase{"NotAnImage", {"@halt"}, 2, "not an ELF file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
