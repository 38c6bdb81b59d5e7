# macOS executables for Apple silicon, built with Zig (see zig/macos.cmake).
set(zor2wav_macos_arch arm64)
set(zor2wav_zig_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig/macos.cmake)
