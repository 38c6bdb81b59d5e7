# What both manylinux toolchain files share: shared libraries for Linux on
# ${zor2wav_linux_arch} that load with glibc 2.17 or later, built with Zig's
# clang driver against its glibc stubs of that version (see zig-driver); the
# C++ runtime is Zig's, linked in. Only the Python package's library is
# built so (the wheel presets).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${zor2wav_linux_arch})
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/${zor2wav_linux_arch}-linux-gnu-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/${zor2wav_linux_arch}-linux-gnu-c++)
include(${CMAKE_CURRENT_LIST_DIR}/tools.cmake)
