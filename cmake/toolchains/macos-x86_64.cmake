# macOS executables for Intel Macs, built with Zig (see zig/macos.cmake).
set(zor2wav_macos_arch x86_64)
set(zor2wav_zig_arch x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig/macos.cmake)
