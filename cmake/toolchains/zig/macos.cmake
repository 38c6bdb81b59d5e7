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
set(CMAKE_AR ${CMAKE_CURRENT_LIST_DIR}/zig-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/zig-ranlib CACHE FILEPATH "Ranlib")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
