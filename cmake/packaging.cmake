# What a user installs and the packages made of it. `cmake --install` puts the program in
# bin/ and its documents in the documentation folder (GNUInstallDirs): on Windows README.txt and
# LICENSE.txt beside the program; elsewhere the README, the licence as a Debian copyright file,
# a Debian changelog and the manual page. CPack makes a Debian package from a Linux build and a
# zip from a Windows build, both named with project()'s version.
#
# Both packages are reproducible: built twice from the same commit, in different folders and
# at different times, they are the same bytes (make test-package checks it). What it takes:
# - SOURCE_DATE_EPOCH, which the Makefile sets to the time of the last commit: CPack gives
#   every member of the .deb (ar and tar) and of the zip that time, root as owner, and
#   string(TIMESTAMP) below gives it to the changelog. The Makefile also sets TZ=UTC for the
#   zip, whose times are local ones, and runs cpack under umask 022: the modes of what it
#   installs and of the .deb's ar members come from the umask.
# - No build path in the program: -ffile-prefix-map below, for what the compiler records of
#   the source paths (__FILE__, debug information). The stripped program holds none today
#   even without it; with it, not even an unstripped one built with -g does.
# - No link time in the Windows program: the MinGW linker writes one into the PE header unless
#   told not to.
# - Generated documents written by this file at configure time, compressed with gzip -n (no
#   name, no time in the header).
include(GNUInstallDirs)

set(LITEDUMP_MAINTAINER "The litedump authors <litedump@example.org>" CACHE STRING
    "Name and mail address of the packages' maintainer (the Debian Maintainer field, the changelog)")

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The value of these variables at the end of the top folder's CMakeLists.txt is the one its
  # targets (and those of the folders added after this) are built with. Release only, which the
  # packages are: other builds keep the full paths that a debugger looks for.
  foreach(language IN ITEMS C CXX)
    string(APPEND CMAKE_${language}_FLAGS_RELEASE " -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
  endforeach()
endif()
if(MINGW)
  target_link_options(litedump PRIVATE -Wl,--no-insert-timestamp)
endif()

install(TARGETS litedump RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The guides a user reads: installed as documents, with their links made to lead to what is
# installed (see litedump_installed_markdown below).
set(litedump_guides README.md docs/developing.md docs/performance.md)
set(litedump_documents ${litedump_guides} LICENSE man/litedump.1 cmake/copyright.in cmake/copyright-sqlite.in
    cmake/changelog.in)
list(TRANSFORM litedump_documents PREPEND "${PROJECT_SOURCE_DIR}/")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${litedump_documents})

# The copyright file, in Debian's machine-readable format: this project's licence, from
# LICENSE, and each piece of other origin in the program. SQLite is one of them only when it is
# compiled in; a build linked to the system's library says so instead.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
string(FIND "${licence}" "Permission is hereby granted" permission_start)
if(permission_start LESS 0)
  message(FATAL_ERROR "LICENSE holds no permission notice")
endif()
string(SUBSTRING "${licence}" ${permission_start} -1 permission)
string(STRIP "${permission}" permission)
# Each line of a field's text starts with a space, and an empty line is written " .".
string(REGEX REPLACE "\n\n" "\n.\n" LITEDUMP_EXPAT_TEXT " ${permission}")
string(REPLACE "\n" "\n " LITEDUMP_EXPAT_TEXT "${LITEDUMP_EXPAT_TEXT}")
if(LITEDUMP_SYSTEM_SQLITE)
  set(LITEDUMP_COPYRIGHT_HOLDS "The program also
 holds a table made from the Unicode Character Database, under its own terms
 below. It is linked to the system's SQLite library (libsqlite3, a package of its
 own, with its own copyright file) and holds no code of it.")
  set(LITEDUMP_COPYRIGHT_SQLITE "")
  set(litedump_windows_holds "litedump.exe also holds a table made from the Unicode Character Database; it is
linked to the SQLite library it was built with.")
else()
  set(LITEDUMP_COPYRIGHT_HOLDS "The program also
 holds a table made from the Unicode Character Database and the SQLite library,
 each under its own terms below.")
  # The Files paths are those of the source tree, where tools/sqlite-amalgamation.sh makes the
  # single-file source; one given from elsewhere is named by its files alone.
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${LITEDUMP_SQLITE_AMALGAMATION}" NORMALIZE amalgamation_in_tree)
  if(amalgamation_in_tree)
    file(RELATIVE_PATH LITEDUMP_SQLITE_FOLDER "${PROJECT_SOURCE_DIR}" "${LITEDUMP_SQLITE_AMALGAMATION}")
    string(APPEND LITEDUMP_SQLITE_FOLDER "/")
  else()
    set(LITEDUMP_SQLITE_FOLDER "")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/copyright-sqlite.in" "${PROJECT_BINARY_DIR}/copyright-sqlite" @ONLY)
  file(READ "${PROJECT_BINARY_DIR}/copyright-sqlite" LITEDUMP_COPYRIGHT_SQLITE)
  set(litedump_windows_holds "litedump.exe also holds the SQLite library and a table made from the Unicode Character
Database.")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/copyright.in" "${PROJECT_BINARY_DIR}/copyright" @ONLY)

# The manual page says what SQLite this build has: between its two comment lines that start
# with ".\" The build's SQLite" and ".\" End of the build's SQLite" stands the text for SQLite
# compiled in, which a build linked to the system's library replaces.
file(READ "${PROJECT_SOURCE_DIR}/man/litedump.1" manual)
if(LITEDUMP_SYSTEM_SQLITE)
  string(FIND "${manual}" "\n.\\\" The build's SQLite" manual_sqlite_start)
  string(FIND "${manual}" "\n.\\\" End of the build's SQLite" manual_sqlite_end)
  if(manual_sqlite_start LESS 0 OR manual_sqlite_end LESS manual_sqlite_start)
    message(FATAL_ERROR "man/litedump.1 has no lines '.\\\" The build's SQLite' and "
                        "'.\\\" End of the build's SQLite' around the text that says what SQLite a build has")
  endif()
  string(SUBSTRING "${manual}" 0 ${manual_sqlite_start} manual_before)
  string(SUBSTRING "${manual}" ${manual_sqlite_end} -1 manual_after)
  set(sqlite_version "")
  if(SQLite3_VERSION)
    set(sqlite_version "\n(SQLite ${SQLite3_VERSION} when the program was built)")
  endif()
  set(manual "${manual_before}
.\\\" The build's SQLite, linked to the system's library.
The program is linked to the system's SQLite library, libsqlite3${sqlite_version}:
an update of that library reaches the program without a rebuild.${manual_after}")
endif()
file(WRITE "${PROJECT_BINARY_DIR}/litedump.1" "${manual}")

# litedump_installed_markdown(<guide> <installed name of each document...> <variable>)
# Sets <variable> to the text of <guide> (a path in the source tree) with each relative link
# that leads to a document of the packages turned into the path, from where <guide> is
# installed, of where that document is installed. The installed names are pairs of a path in
# the source tree and one relative to the install prefix, as "LICENSE=share/doc/x/copyright".
# A link to anything not installed is kept as it is, with a warning: the package tests fail on
# it.
function(litedump_installed_markdown guide)
  set(names ${ARGN})
  list(POP_BACK names variable)
  foreach(pair IN LISTS names)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 installed)
    set(installed_${source} "/${installed}")
    cmake_path(NORMAL_PATH installed_${source})
  endforeach()
  cmake_path(GET installed_${guide} PARENT_PATH guide_folder)
  cmake_path(GET guide PARENT_PATH guide_source_folder)
  file(READ "${PROJECT_SOURCE_DIR}/${guide}" text)
  # The targets, each once. (Not through a list of the matches: a list item that holds an
  # unmatched "]" takes in the items after it.)
  set(targets "")
  set(rest "${text}")
  while(rest MATCHES "\\]\\(([^]()#: \t\n]+)[)#](.*)$")
    set(rest "${CMAKE_MATCH_2}")
    list(APPEND targets "${CMAKE_MATCH_1}")
  endwhile()
  list(REMOVE_DUPLICATES targets)
  foreach(target IN LISTS targets)
    if(guide_source_folder)
      set(target_source "${guide_source_folder}/${target}")
    else()
      set(target_source "${target}")
    endif()
    cmake_path(NORMAL_PATH target_source)
    if(NOT DEFINED installed_${target_source})
      message(WARNING "${guide} links to ${target}, which the packages do not install: "
                      "the installed ${guide} would link to nothing")
      continue()
    endif()
    cmake_path(RELATIVE_PATH installed_${target_source} BASE_DIRECTORY "${guide_folder}" OUTPUT_VARIABLE relative)
    string(REPLACE "](${target})" "](${relative})" text "${text}")
    string(REPLACE "](${target}#" "](${relative}#" text "${text}")
  endforeach()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

if(WIN32)
  # On Windows the documents go as text files with CR LF line ends, which every editor there
  # shows: the guides, and the licence followed by the terms of the rest of the program.
  # (The text goes in one quoted argument: a list of them would lose its semicolons.)
  function(litedump_windows_text output text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${PROJECT_BINARY_DIR}/${output}" "${text}")
  endfunction()
  set(installed_names "LICENSE=${CMAKE_INSTALL_DOCDIR}/LICENSE.txt"
                      "man/litedump.1=${CMAKE_INSTALL_DOCDIR}/MANUAL.txt")
  # Windows has no man: the manual page goes as plain text, rendered by mandoc where the build
  # has it (the Debian cross build does), or as its source otherwise.
  find_program(MANDOC_PROGRAM mandoc)
  if(MANDOC_PROGRAM)
    execute_process(COMMAND "${MANDOC_PROGRAM}" -Tascii "${PROJECT_BINARY_DIR}/litedump.1"
                    OUTPUT_VARIABLE manual_text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "mandoc ${PROJECT_BINARY_DIR}/litedump.1: ${status}")
    endif()
    # Bold and underline are a character, a backspace and the character again (or _).
    string(ASCII 8 backspace)
    string(REGEX REPLACE "[^\n]${backspace}" "" manual_text "${manual_text}")
  else()
    file(READ "${PROJECT_BINARY_DIR}/litedump.1" manual_text)
  endif()
  litedump_windows_text(MANUAL.txt "${manual_text}")
  install(FILES "${PROJECT_BINARY_DIR}/MANUAL.txt" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  foreach(guide IN LISTS litedump_guides)
    string(REGEX REPLACE "\\.md$" ".txt" installed "${guide}")
    list(APPEND installed_names "${guide}=${CMAKE_INSTALL_DOCDIR}/${installed}")
  endforeach()
  foreach(guide IN LISTS litedump_guides)
    litedump_installed_markdown(${guide} ${installed_names} text)
    string(REGEX REPLACE "\\.md$" ".txt" installed "${guide}")
    litedump_windows_text("doc/${installed}" "${text}")
    cmake_path(GET installed PARENT_PATH folder)
    install(FILES "${PROJECT_BINARY_DIR}/doc/${installed}" DESTINATION "${CMAKE_INSTALL_DOCDIR}/${folder}")
  endforeach()
  file(READ "${PROJECT_BINARY_DIR}/copyright" copyright)
  litedump_windows_text(LICENSE.txt "${licence}
${litedump_windows_holds} Here is every part of it with its terms, in the form of a Debian
copyright file:

${copyright}")
  install(FILES "${PROJECT_BINARY_DIR}/LICENSE.txt" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
else()
  find_program(GZIP_PROGRAM gzip REQUIRED)
  function(litedump_gzip input output)
    execute_process(COMMAND "${GZIP_PROGRAM}" -9 -n -c INPUT_FILE "${input}" OUTPUT_FILE "${output}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${input}: ${status}")
    endif()
  endfunction()
  # A Debian changelog of one entry for this version, dated by SOURCE_DATE_EPOCH when it is set.
  string(TIMESTAMP LITEDUMP_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/changelog.in" "${PROJECT_BINARY_DIR}/changelog" @ONLY)
  litedump_gzip("${PROJECT_BINARY_DIR}/changelog" "${PROJECT_BINARY_DIR}/changelog.gz")
  litedump_gzip("${PROJECT_BINARY_DIR}/litedump.1" "${PROJECT_BINARY_DIR}/litedump.1.gz")
  # The guides compressed, as Debian's policy asks of documents over 4 kB (gzip -9n), all of
  # them so that a link's target does not depend on its size; the copyright file stays as it is.
  set(installed_names "LICENSE=${CMAKE_INSTALL_DOCDIR}/copyright"
                      "man/litedump.1=${CMAKE_INSTALL_MANDIR}/man1/litedump.1.gz")
  foreach(guide IN LISTS litedump_guides)
    list(APPEND installed_names "${guide}=${CMAKE_INSTALL_DOCDIR}/${guide}.gz")
  endforeach()
  foreach(guide IN LISTS litedump_guides)
    litedump_installed_markdown(${guide} ${installed_names} text)
    file(WRITE "${PROJECT_BINARY_DIR}/doc/${guide}" "${text}")
    litedump_gzip("${PROJECT_BINARY_DIR}/doc/${guide}" "${PROJECT_BINARY_DIR}/doc/${guide}.gz")
    cmake_path(GET guide PARENT_PATH folder)
    install(FILES "${PROJECT_BINARY_DIR}/doc/${guide}.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}/${folder}")
  endforeach()
  install(FILES "${PROJECT_BINARY_DIR}/copyright" "${PROJECT_BINARY_DIR}/changelog.gz"
          DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  install(FILES "${PROJECT_BINARY_DIR}/litedump.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

set(CPACK_PACKAGE_NAME litedump)
set(CPACK_PACKAGE_VENDOR "The litedump project")
set(CPACK_PACKAGE_CONTACT "${LITEDUMP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of the Debian package's long description; the servers are those the README names.
set(CPACK_PACKAGE_DESCRIPTION [[
litedump reads the SQLite database 111.db in the working directory and
writes output.sql beside it, a script for MySQL 8.0 to 9.x and MariaDB
10.6 to 12.x: for every table a CREATE TABLE with its column types
translated, then one INSERT per row. It takes no options, ignores its
arguments and prints nothing on success.]])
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
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LITEDUMP_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the program links (the C and C++ runtimes, and SQLite when it is not
  # compiled in) and their versions, read from the binary by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
