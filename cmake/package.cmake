# What an installation holds besides the programs, and the Debian package that
# `cpack -G DEB` makes from it (scripts/package).
include(GNUInstallDirs)

install(FILES packaging/linux/com.vantro.desktop.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES README.md packaging/linux/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/linux/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vantro)

# Debian keeps the change log and manual pages compressed, without a time stamp.
set(VANTRO_PACKAGING_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)
foreach(pair "changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(
    OUTPUT ${VANTRO_PACKAGING_OUT}/${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTRO_PACKAGING_OUT}
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/${source}
            ${VANTRO_PACKAGING_OUT}/${compressed}
    DEPENDS packaging/linux/${source}
    VERBATIM)
  list(APPEND VANTRO_PACKAGING_FILES ${VANTRO_PACKAGING_OUT}/${compressed})
endforeach()
# The manual page and the completion scripts come from the program's own help,
# so they never disagree with it.
add_custom_command(
  OUTPUT ${VANTRO_PACKAGING_OUT}/vantro.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTRO_PACKAGING_OUT}
  COMMAND sh -c "\"$0\" manual > \"$1\" && gzip -9nf \"$1\"" $<TARGET_FILE:vantro> ${VANTRO_PACKAGING_OUT}/vantro.1
  DEPENDS vantro
  VERBATIM)
list(APPEND VANTRO_PACKAGING_FILES ${VANTRO_PACKAGING_OUT}/vantro.1.gz)
foreach(shell bash zsh fish)
  add_custom_command(
    OUTPUT ${VANTRO_PACKAGING_OUT}/completion.${shell}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTRO_PACKAGING_OUT}
    COMMAND sh -c "\"$0\" completion $1 > \"$2\"" $<TARGET_FILE:vantro> ${shell}
            ${VANTRO_PACKAGING_OUT}/completion.${shell}
    DEPENDS vantro
    VERBATIM)
  list(APPEND VANTRO_PACKAGING_FILES ${VANTRO_PACKAGING_OUT}/completion.${shell})
endforeach()
add_custom_target(vantro_packaging_files ALL DEPENDS ${VANTRO_PACKAGING_FILES})
install(FILES ${VANTRO_PACKAGING_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${VANTRO_PACKAGING_OUT}/vantro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VANTRO_PACKAGING_OUT}/completion.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME vantro)
install(FILES ${VANTRO_PACKAGING_OUT}/completion.zsh DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
        RENAME _vantro)
install(FILES ${VANTRO_PACKAGING_OUT}/completion.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
        RENAME vantro.fish)

set(CPACK_PACKAGE_NAME vantro)
set(CPACK_PACKAGE_VENDOR "The Vantro developers")
set(CPACK_PACKAGE_CONTACT "The Vantro developers <dev@vantro.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manage MCP servers for Claude and other AI apps")
set(CPACK_PACKAGE_DESCRIPTION
  "Vantro manages the MCP (Model Context Protocol) servers of Claude Desktop,\n"
  "Claude Code, Cursor, VS Code and Gemini CLI without editing JSON by hand. It\n"
  "keeps every other setting of the clients' files as it is, backs a file up\n"
  "before every change, tests servers and restarts Claude Desktop.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vantro.dev/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The linked libraries come from dpkg-shlibdeps; libcurl is opened only when
# a remote server is tested, so no tool can see it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
include(CPack)
