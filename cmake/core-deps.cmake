# Link dependencies of the core library beyond the standard library.

# The HTTP client of the remote server test.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(vantro_core PUBLIC PkgConfig::CURL)
