# Installs the header, the library, its CMake package (find_package(zor2wav)
# and zor2wav::zor2wav), its pkg-config file, the converter and zortool with
# their manual pages, and zortool's bash completion.
include(CMakePackageConfigHelpers)

set(zor2wav_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zor2wav)

install(TARGETS zor2wav_library EXPORT zor2wav-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/zor2wav.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zor2wav zortool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/zor2wav.1 docs/zortool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where bash-completion loads it from when zortool is first completed.
install(FILES completions/zortool.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME zortool)

install(EXPORT zor2wav-targets
  NAMESPACE zor2wav::
  FILE zor2wav-targets.cmake
  DESTINATION ${zor2wav_cmake_dir})
configure_package_config_file(cmake/zor2wav-config.cmake.in
  ${PROJECT_BINARY_DIR}/zor2wav-config.cmake
  INSTALL_DESTINATION ${zor2wav_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zor2wav-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zor2wav-config.cmake
              ${PROJECT_BINARY_DIR}/zor2wav-config-version.cmake
  DESTINATION ${zor2wav_cmake_dir})

# The library needs the C library alone, static or shared: no Libs.private.
if(BUILD_SHARED_LIBS)
  set(zor2wav_pc_cflags "")
else()
  set(zor2wav_pc_cflags "-DZOR2WAV_STATIC_DEFINE")
endif()
# Relocatable: the prefix is found from where the file lies, so that
# `cmake --install --prefix DIR` gives a working file in any DIR.
set(zor2wav_pc_prefix "\${pcfiledir}")
string(REGEX REPLACE "[^/]+" ".." zor2wav_pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
string(APPEND zor2wav_pc_prefix "/${zor2wav_pc_up}")
configure_file(cmake/zor2wav.pc.in ${PROJECT_BINARY_DIR}/zor2wav.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zor2wav.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
