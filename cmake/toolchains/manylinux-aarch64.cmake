# ARM64 Linux libraries for glibc 2.17 and later, built with Zig (see zig/linux.cmake).
set(zor2wav_linux_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig/linux.cmake)
