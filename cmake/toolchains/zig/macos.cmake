# What both macOS toolchain files share: macOS executables for
# ${zor2wav_macos_arch} (Zig's target ${zor2wav_zig_arch}), built with Zig's
# clang driver, which carries the macOS headers and libSystem stubs itself
# (scripts/install-cross-deps installs it with npm into this folder). They
# cannot run here.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${zor2wav_macos_arch})
set(CMAKE_OSX_ARCHITECTURES ${zor2wav_macos_arch})
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/${zor2wav_zig_arch}-macos-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/${zor2wav_zig_arch}-macos-c++)
include(${CMAKE_CURRENT_LIST_DIR}/tools.cmake)
