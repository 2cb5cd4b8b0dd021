# The window shell (GTK 3 + WebKitGTK), the loopback HTTP bridge of
# `vantro serve`, and the interface files packed into the executable.
pkg_check_modules(SHELL_GUI REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
pkg_check_modules(BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# Generator for the table of embedded files; runs on the build machine.
add_executable(vantro_embed_assets tools/embed_assets.cpp)
target_link_libraries(vantro_embed_assets PRIVATE PkgConfig::BROTLI_ENC)

# The interface's build output. The glob is checked again at every build, so
# files appearing, disappearing or changing their hashed names are picked up.
set(VANTRO_UI_DIST ${CMAKE_CURRENT_SOURCE_DIR}/ui/dist)
if(NOT EXISTS ${VANTRO_UI_DIST}/index.html)
  message(WARNING
    "The interface is not built (ui/dist/index.html is missing), so the window will only show a page "
    "saying so. Build it first with: (cd ui && npm ci && npm run build), or use scripts/build.")
endif()
file(GLOB_RECURSE VANTRO_UI_FILES CONFIGURE_DEPENDS ${VANTRO_UI_DIST}/*)
list(SORT VANTRO_UI_FILES)
set(VANTRO_EMBEDDED_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${VANTRO_EMBEDDED_CPP}
  COMMAND vantro_embed_assets ${VANTRO_UI_DIST} ${VANTRO_EMBEDDED_CPP}
  DEPENDS vantro_embed_assets ${VANTRO_UI_FILES}
  COMMENT "Packing the interface into the executable"
  VERBATIM)

file(GLOB VANTRO_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/*.cpp)
add_library(vantro_shell STATIC ${VANTRO_SHELL_SOURCES} ${VANTRO_EMBEDDED_CPP})
target_link_libraries(vantro_shell
  PUBLIC vantro_core
  PRIVATE PkgConfig::SHELL_GUI PkgConfig::BROTLI_DEC PkgConfig::HTTPLIB)

include(GNUInstallDirs)

# The window in an executable of its own: `vantro` starts it with exec, so the
# command line and `vantro serve` load none of GTK and WebKit.
add_executable(vantro-window src/window_main.cpp)
target_link_libraries(vantro-window PRIVATE vantro_shell PkgConfig::SHELL_GUI)
install(TARGETS vantro-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
# Installed, `vantro` finds the window along this path from its own folder.
file(RELATIVE_PATH VANTRO_WINDOW_FROM_BINDIR
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/vantro-window)
set_property(SOURCE src/shell/app.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS VANTRO_WINDOW_FROM_BINDIR="${VANTRO_WINDOW_FROM_BINDIR}")

# Desktop integration.
install(FILES packaging/linux/com.vantro.desktop.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ui/public/brand/icon-orange-tile.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME com.vantro.desktop.svg OPTIONAL)

# The window bridge test drives a real web view.
cmake_language(DEFER CALL vantro_shell_test_deps)
function(vantro_shell_test_deps)
  if(TARGET test_shell)
    target_link_libraries(test_shell PRIVATE PkgConfig::SHELL_GUI)
  endif()
endfunction()
