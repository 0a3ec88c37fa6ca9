/* A library that the end-to-end tests preload into the program (LD_PRELOAD, Linux with glibc)
 * to make one system call fail, as a failing disk or a network file system makes it fail: the
 * program's own calls, the C++ library's and the database library's alike.
 *
 *   LITEDUMP_FAIL_CALLS  the kinds of call that count, separated by commas: "stat" (stat, and
 *                        fstatat following links), "lstat" (lstat, and fstatat not following
 *                        them), "fstat", "open" (open, openat), "read" (read, pread), "readlink",
 *                        "close" (the descriptor is closed all the same, as Linux closes it when
 *                        close reports an error), "fsync", "fdatasync"
 *   LITEDUMP_FAIL_AT     which counted call fails, from 1; none when unset or 0
 *   LITEDUMP_FAIL_ONWARD when set, every counted call from that one on fails, as on a disk
 *                        that has stopped answering
 *   LITEDUMP_FAIL_ERRNO  the error it fails with (EIO when unset)
 *   LITEDUMP_COUNT_TO    a file that gets the number of counted calls when the program ends
 *   LITEDUMP_FAIL_NAME   when set, only calls on a file whose name ends so count ("-shm")
 *   LITEDUMP_STOP_AT     which counted call stops the program (SIGSTOP, to itself) just before
 *                        it is made, so that a test can change the folder at that point and let
 *                        it go on (SIGCONT); the call is then made, failing only as set above
 *
 * A call counts when it is of a named kind and concerns a file of the run: one whose name (or,
 * for a call on a descriptor, the name of the file it is open on) ends in a component that
 * starts with "111.db" or "output.sql". A call on a descriptor of a folder (fsync of the folder
 * that an output.sql was created in, say) concerns the run when the folder holds an entry of
 * such a name; LITEDUMP_FAIL_NAME is then matched against the folder's own name. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

enum {
    kind_stat = 1,
    kind_open = 2,
    kind_read = 4,
    kind_readlink = 8,
    kind_lstat = 16,
    kind_fstat = 32,
    kind_close = 64,
    kind_fsync = 128,
    kind_fdatasync = 256
};

static int kinds = -1; /* -1 until the settings are read */
static long fail_at;
static long stop_at;
static int fail_errno = EIO;
static long counted;
static int onward;
static const char* name_end;

static void read_settings(void) {
    if (kinds >= 0) return;
    kinds = 0;
    const char* calls = getenv("LITEDUMP_FAIL_CALLS");
    while (calls != NULL && *calls != '\0') {
        const size_t length = strcspn(calls, ",");
        static const struct {
            const char* name;
            int kind;
        } names[] = {{"stat", kind_stat},   {"lstat", kind_lstat},       {"fstat", kind_fstat},
                     {"open", kind_open},   {"read", kind_read},         {"readlink", kind_readlink},
                     {"close", kind_close}, {"fsync", kind_fsync},       {"fdatasync", kind_fdatasync}};
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
            if (strlen(names[i].name) == length && strncmp(calls, names[i].name, length) == 0) kinds |= names[i].kind;
        }
        calls += length;
        if (*calls == ',') ++calls;
    }
    const char* at = getenv("LITEDUMP_FAIL_AT");
    if (at != NULL) fail_at = strtol(at, NULL, 10);
    const char* stop = getenv("LITEDUMP_STOP_AT");
    if (stop != NULL) stop_at = strtol(stop, NULL, 10);
    onward = getenv("LITEDUMP_FAIL_ONWARD") != NULL;
    name_end = getenv("LITEDUMP_FAIL_NAME");
    const char* error = getenv("LITEDUMP_FAIL_ERRNO");
    if (error != NULL) fail_errno = (int)strtol(error, NULL, 10);
}

static int ends_as_asked(const char* name) {
    if (name_end == NULL) return 1;
    const size_t length = strlen(name), end_length = strlen(name_end);
    return length >= end_length && strcmp(name + length - end_length, name_end) == 0;
}

static int names_a_file_of_the_run(const char* path) {
    read_settings();
    if (path == NULL) return 0;
    const char* last = strrchr(path, '/');
    last = last ? last + 1 : path;
    if (!ends_as_asked(last)) return 0;
    return strncmp(last, "111.db", 6) == 0 || strncmp(last, "output.sql", 10) == 0;
}

static ssize_t (*real_readlink)(const char*, char*, size_t);

/* The name of the file open on `fd`, as /proc shows it, into `target`; 0 when there is none. */
static int name_of_descriptor(int fd, char* target, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (real_readlink == NULL) real_readlink = (ssize_t(*)(const char*, char*, size_t))dlsym(RTLD_NEXT, "readlink");
    const ssize_t length = real_readlink(link, target, size - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    return 1;
}

static int fd_is_a_file_of_the_run(int fd) {
    char target[4096];
    return name_of_descriptor(fd, target, sizeof target) && names_a_file_of_the_run(target);
}

/* A folder open on `fd` that holds an entry of the run's; its own name must end as asked. */
static int fd_is_a_folder_of_the_run(int fd) {
    static __typeof__(&fstat) real_fstat;
    if (real_fstat == NULL) real_fstat = (__typeof__(&fstat))dlsym(RTLD_NEXT, "fstat");
    struct stat info;
    if (real_fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
    char target[4096];
    if (!name_of_descriptor(fd, target, sizeof target)) return 0;
    const char* last = strrchr(target, '/');
    if (!ends_as_asked(last ? last + 1 : target)) return 0;
    return faccessat(fd, "111.db", F_OK, AT_SYMLINK_NOFOLLOW) == 0 ||
           faccessat(fd, "output.sql", F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

/* 1 when this call is the one to fail: errno is then set. */
static int fails(int kind, int concerns_the_run) {
    read_settings();
    if (!(kinds & kind) || !concerns_the_run) return 0;
    ++counted;
    if (counted == stop_at) raise(SIGSTOP);
    if (fail_at == 0 || (onward ? counted < fail_at : counted != fail_at)) return 0;
    errno = fail_errno;
    return 1;
}

__attribute__((destructor)) static void write_count(void) {
    const char* file = getenv("LITEDUMP_COUNT_TO");
    if (file == NULL) return;
    FILE* out = fopen(file, "w");
    if (out == NULL) return;
    fprintf(out, "%ld\n", counted);
    fclose(out);
}

/* The next definition of `name`: the C library's. */
#define REAL(name)                                     \
    static __typeof__(&name) real_##name;              \
    if (real_##name == NULL) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

#define STAT_FORM(name, stat_type, kind)                                                    \
    int name(const char* path, struct stat_type* info) {                                    \
        REAL(name);                                                                         \
        if (fails(kind, names_a_file_of_the_run(path))) return -1;                          \
        return real_##name(path, info);                                                     \
    }
STAT_FORM(stat, stat, kind_stat)
STAT_FORM(stat64, stat64, kind_stat)
STAT_FORM(lstat, stat, kind_lstat)
STAT_FORM(lstat64, stat64, kind_lstat)

#define FSTATAT_FORM(name, stat_type)                                                       \
    int name(int dir, const char* path, struct stat_type* info, int flags) {                \
        REAL(name);                      \
        const int kind = (flags & AT_SYMLINK_NOFOLLOW) ? kind_lstat : kind_stat;             \
        if (fails(kind, names_a_file_of_the_run(path))) return -1;                          \
        return real_##name(dir, path, info, flags);                                         \
    }
FSTATAT_FORM(fstatat, stat)
FSTATAT_FORM(fstatat64, stat64)

#define FSTAT_FORM(name, stat_type)                                                         \
    int name(int fd, struct stat_type* info) {                                              \
        REAL(name);                                        \
        read_settings();                                                                    \
        if ((kinds & kind_fstat) && fails(kind_fstat, fd_is_a_file_of_the_run(fd))) return -1; \
        return real_##name(fd, info);                                                       \
    }
FSTAT_FORM(fstat, stat)
FSTAT_FORM(fstat64, stat64)

/* The mode argument, which open and openat take only when they may create the file. */
#define MODE_AFTER(flags)                       \
    mode_t mode = 0;                            \
    if ((flags) & (O_CREAT | O_TMPFILE)) {      \
        va_list args;                           \
        va_start(args, flags);                  \
        mode = va_arg(args, mode_t);            \
        va_end(args);                           \
    }

#define OPEN_FORM(name)                                                     \
    int name(const char* path, int flags, ...) {                            \
        REAL(name);                                                         \
        MODE_AFTER(flags)                                                   \
        if (fails(kind_open, names_a_file_of_the_run(path))) return -1;     \
        return real_##name(path, flags, mode);                              \
    }
OPEN_FORM(open)
OPEN_FORM(open64)

#define OPENAT_FORM(name)                                                   \
    int name(int dir, const char* path, int flags, ...) {                   \
        REAL(name);                                                         \
        MODE_AFTER(flags)                                                   \
        if (fails(kind_open, names_a_file_of_the_run(path))) return -1;     \
        return real_##name(dir, path, flags, mode);                         \
    }
OPENAT_FORM(openat)
OPENAT_FORM(openat64)

ssize_t read(int fd, void* buffer, size_t size) {
    REAL(read);
    read_settings();
    if ((kinds & kind_read) && fails(kind_read, fd_is_a_file_of_the_run(fd))) return -1;
    return real_read(fd, buffer, size);
}

#define PREAD_FORM(name, offset_type)                                                       \
    ssize_t name(int fd, void* buffer, size_t size, offset_type offset) {                   \
        REAL(name);                           \
        read_settings();                                                                    \
        if ((kinds & kind_read) && fails(kind_read, fd_is_a_file_of_the_run(fd))) return -1; \
        return real_##name(fd, buffer, size, offset);                                       \
    }
PREAD_FORM(pread, off_t)
PREAD_FORM(pread64, off64_t)

ssize_t readlink(const char* path, char* buffer, size_t size) {
    if (real_readlink == NULL) real_readlink = (ssize_t(*)(const char*, char*, size_t))dlsym(RTLD_NEXT, "readlink");
    if (fails(kind_readlink, names_a_file_of_the_run(path))) return -1;
    return real_readlink(path, buffer, size);
}

int close(int fd) {
    REAL(close);
    read_settings();
    /* Judged, and counted, before the descriptor goes; it goes all the same. */
    const int fail = (kinds & kind_close) && fails(kind_close, fd_is_a_file_of_the_run(fd));
    const int result = real_close(fd);
    if (!fail) return result;
    errno = fail_errno;
    return -1;
}

#define SYNC_FORM(name, kind)                                                                  \
    int name(int fd) {                                                                         \
        REAL(name);                                                                            \
        read_settings();                                                                       \
        if ((kinds & kind) && fails(kind, fd_is_a_file_of_the_run(fd) || fd_is_a_folder_of_the_run(fd))) return -1; \
        return real_##name(fd);                                                                \
    }
SYNC_FORM(fsync, kind_fsync)
SYNC_FORM(fdatasync, kind_fdatasync)
