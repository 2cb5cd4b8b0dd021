# The loopback HTTP bridge of `vantro serve`, the start-up of the two programs
# that show the page, and the interface files packed into the executable. No
# GUI dependency: every build has it, the sanitizer builds included.
pkg_check_modules(BROTLI_DEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)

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

add_library(vantro_serve STATIC
  src/shell/app.cpp src/shell/assets.cpp src/shell/command_log.cpp src/shell/serve.cpp
  ${VANTRO_EMBEDDED_CPP})
target_link_libraries(vantro_serve PUBLIC vantro_app PRIVATE PkgConfig::BROTLI_DEC)
