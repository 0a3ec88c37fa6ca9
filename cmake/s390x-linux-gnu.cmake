# Cross-compiles for Linux on s390x (big-endian); see debian-cross-linux.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)
