# Installation of the program and its manual page, the Debian package, and
# the tests that check the manual page, the installed tree and the package.

set(ZEMA_MAN_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/doc/zema.1)

# Debian ships manual pages compressed; the page is compressed at configure
# time so that it is there for every install, whichever targets were built.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEMA_MAN_PAGE})
find_program(ZEMA_GZIP gzip)
if(ZEMA_GZIP)
  execute_process(
    COMMAND ${ZEMA_GZIP} -9 -n -c ${ZEMA_MAN_PAGE}
    OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/zema.1.gz
    RESULT_VARIABLE zema_gzip_result)
  if(NOT zema_gzip_result EQUAL 0)
    message(FATAL_ERROR "Compressing ${ZEMA_MAN_PAGE} failed")
  endif()
  set(ZEMA_INSTALLED_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/zema.1.gz)
else()
  set(ZEMA_INSTALLED_MAN_PAGE ${ZEMA_MAN_PAGE})
endif()

install(TARGETS zema RUNTIME DESTINATION bin)
install(FILES ${ZEMA_INSTALLED_MAN_PAGE} DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zema)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZEMA developers <zema@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rebuild files from uuencoded multi-part news and mail articles")
set(CPACK_PACKAGE_DESCRIPTION
    "zema reassembles files that arrive uuencoded and split over several saved\n"
    "news or mail articles. It finds each article's file name and part number\n"
    "in its subject line, decodes the parts in order, reports what it found,\n"
    "and copies the articles of incomplete or damaged files into an error\n"
    "directory for repair.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps needs file(1) to find the ELF files in the package.
find_program(ZEMA_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(ZEMA_FILE_PROGRAM file)
# GMime and libcrypto are loaded at run time (with /a), so dpkg-shlibdeps
# cannot see them: they are named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgmime-3.0-0, libssl3")
if(ZEMA_DPKG_SHLIBDEPS AND ZEMA_FILE_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libdeflate0, ")
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/scratch/")
include(CPack)

if(ZEMA_TESTS)
  enable_testing()
  find_program(ZEMA_MANDOC mandoc)
  if(ZEMA_MANDOC)
    add_test(NAME man_page_lint COMMAND ${ZEMA_MANDOC} -T lint -W warning ${ZEMA_MAN_PAGE})
    # mandoc reports a warning on its output; any output at all fails the test.
    set_tests_properties(man_page_lint PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  else()
    add_test(NAME man_page_lint COMMAND sh -c "echo 'mandoc is not installed'; exit 77")
    set_tests_properties(man_page_lint PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  add_test(NAME install_tree
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_install.sh
                   ${CMAKE_COMMAND} ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_VERSION})
  add_test(NAME deb_package
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_deb.sh
                   ${CMAKE_CPACK_COMMAND} ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(deb_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
