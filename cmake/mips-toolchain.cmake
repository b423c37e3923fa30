# Cross build of the loader's target code: MIPS32 big-endian, freestanding, fixed addresses.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CROSS mips-linux-gnu-)
set(CMAKE_C_COMPILER   ${CROSS}gcc)
set(CMAKE_CXX_COMPILER ${CROSS}g++)
set(CMAKE_ASM_COMPILER ${CROSS}gcc)
set(CMAKE_AR           ${CROSS}ar)
set(CMAKE_RANLIB       ${CROSS}ranlib)
set(CMAKE_NM           ${CROSS}nm)
set(CMAKE_OBJCOPY      ${CROSS}objcopy)
set(CMAKE_OBJDUMP      ${CROSS}objdump)
set(CMAKE_READELF      ${CROSS}readelf)
set(CMAKE_LINKER       ${CROSS}ld)
set(CMAKE_SIZE         ${CROSS}size)

set(LOADER_TARGET ON)

# One place for the target flags: no PIC, no small-data, no libc, no unwinding.
# The Release 1 instruction set, so that the loader runs on every MIPS32 core (the start-up's
# ehb is the one Release 2 encoding, a no-op before Release 2), scheduled for the 24K and 74K
# cores that the boards carry; see the README's benchmark for the choice of -mtune.
set(TARGET_ARCH_FLAGS "-march=mips32 -mtune=24kc -EB -mno-abicalls -fno-pic -G 0 -mno-gpopt")
set(TARGET_COMMON_FLAGS "${TARGET_ARCH_FLAGS} -ffreestanding -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -ffunction-sections -fdata-sections -fno-common -fno-jump-tables")
set(TARGET_CXX_FLAGS "-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(TARGET_LINK_FLAGS "-nostdlib -nostartfiles -static -Wl,--build-id=none")
# Applied by the top-level CMakeLists (not as *_INIT, which a build tree reads only once), so
# that a change here reaches an existing build.

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
