# SQLite compiled in from LITEDUMP_SQLITE_AMALGAMATION, as the target SQLite::SQLite3.
enable_language(C)
add_library(sqlite3_amalgamation STATIC "${LITEDUMP_SQLITE_AMALGAMATION}/sqlite3.c")
target_include_directories(sqlite3_amalgamation SYSTEM PUBLIC "${LITEDUMP_SQLITE_AMALGAMATION}")
# Not this project's code: its warnings would only bury ours. Optimized as Debian builds it,
# -O2: at -O3 its UTF-16 conversion ran slower and nothing else ran faster
# (docs/performance.md).
target_compile_options(sqlite3_amalgamation PRIVATE $<IF:$<C_COMPILER_ID:MSVC>,/w,-w>
                       $<$<AND:$<NOT:$<C_COMPILER_ID:MSVC>>,$<CONFIG:Release>>:-O2>)

target_compile_definitions(sqlite3_amalgamation PRIVATE
  # The program has one thread: no mutexes at all, rather than mutexes switched off at run time.
  SQLITE_THREADSAFE=0
  # No memory statistics, which the program never reads.
  SQLITE_DEFAULT_MEMSTATUS=0
  # No double-quoted text taken for a string where no such name exists, in the program's own
  # queries; the library reads a file's schema with such strings all the same.
  SQLITE_DQS=0
  SQLITE_LIKE_DOESNT_MATCH_BLOBS
  SQLITE_OMIT_DEPRECATED
  SQLITE_OMIT_PROGRESS_CALLBACK
  SQLITE_OMIT_SHARED_CACHE
  SQLITE_USE_ALLOCA
  # Memory-mapped reads stay off, as SQLite advises for database files from elsewhere: a file
  # changed or cut short while mapped would fault the program instead of failing a read.
  SQLITE_DEFAULT_MMAP_SIZE=0
  SQLITE_MAX_MMAP_SIZE=0
  # The virtual table modules and functions a Debian build of the library has, so that the
  # same databases export.
  SQLITE_ENABLE_FTS3 SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_FTS4 SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_RTREE SQLITE_ENABLE_GEOPOLY SQLITE_ENABLE_DBSTAT_VTAB SQLITE_ENABLE_MATH_FUNCTIONS)

# What the library's configure script would find on a POSIX system, less malloc_usable_size,
# which Debian's build of the same source leaves unused. Without these the single
# file falls back to the least it can assume: each page read by lseek and read, the busy
# handler sleeping in whole seconds, fsync for fdatasync, localtime for localtime_r.
if(UNIX)
  include(CheckSymbolExists)
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  set(CMAKE_REQUIRED_LIBRARIES m)
  foreach(check IN ITEMS pread:unistd.h pwrite:unistd.h pread64:unistd.h pwrite64:unistd.h usleep:unistd.h
                         fdatasync:unistd.h nanosleep:time.h localtime_r:time.h gmtime_r:time.h strchrnul:string.h
                         posix_fallocate:fcntl.h isnan:math.h utime:utime.h)
    string(REPLACE ":" ";" check "${check}")
    list(GET check 0 symbol)
    list(GET check 1 header)
    string(TOUPPER "HAVE_${symbol}" variable)
    check_symbol_exists(${symbol} ${header} ${variable})
    if(${variable})
      target_compile_definitions(sqlite3_amalgamation PRIVATE ${variable}=1)
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_DEFINITIONS)
  unset(CMAKE_REQUIRED_LIBRARIES)
  target_link_libraries(sqlite3_amalgamation PUBLIC ${CMAKE_DL_LIBS} m)
endif()
add_library(SQLite::SQLite3 ALIAS sqlite3_amalgamation)
