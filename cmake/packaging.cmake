# What a user installs and the packages made of it. `cmake --install` puts the program in
# bin/ and the README in the documentation folder (GNUInstallDirs); CPack makes a Debian
# package from a Linux build and a zip from a Windows build, both named with project()'s version.
include(GNUInstallDirs)

install(TARGETS litedump RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

if(WIN32)
  # On Windows the README goes as a text file with CR LF line ends, which every editor there shows.
  file(READ "${PROJECT_SOURCE_DIR}/README.md" readme)
  string(REPLACE "\r\n" "\n" readme "${readme}")
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE "${PROJECT_BINARY_DIR}/README.txt" "${readme}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/README.md")
  install(FILES "${PROJECT_BINARY_DIR}/README.txt" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
else()
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
endif()

set(CPACK_PACKAGE_NAME litedump)
set(CPACK_PACKAGE_VENDOR "The litedump project")
set(CPACK_PACKAGE_CONTACT "The litedump project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of the Debian package's long description.
set(CPACK_PACKAGE_DESCRIPTION [[
litedump reads the SQLite database 111.db in the working directory and
writes output.sql beside it: for every table a CREATE TABLE with its
column types translated, then one INSERT per row, for MySQL 8 and
MariaDB 10 or 11. It takes no arguments and prints nothing on success.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # CPack names only MSVC builds win64 by itself.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The litedump project")
  set(CPACK_DEBIAN_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the program links (SQLite, the C and C++ runtimes) and their versions,
  # read from the binary by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
