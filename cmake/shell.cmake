# The window shell (GTK 3 + WebKitGTK), over the page and start-up of
# cmake/serve.cmake.
pkg_check_modules(SHELL_GUI REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

file(GLOB VANTRO_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/gtk.*.cpp)
add_library(vantro_shell STATIC ${VANTRO_SHELL_SOURCES})
target_link_libraries(vantro_shell PUBLIC vantro_serve PRIVATE PkgConfig::SHELL_GUI)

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
