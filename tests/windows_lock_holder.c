/* windows_lock_holder.exe FILE: holds the lock that a writer in the middle of a transaction holds
 * on an SQLite database, as the library's Windows file layer takes it: LockFileEx, exclusive, on
 * the pending byte at 1 GiB, the reserved byte after it and the 510 shared bytes after that.
 * The end-to-end tests run it under Wine beside the Windows program, whose locks only another
 * Windows program's locks meet. It writes "locked" on standard output once it holds the lock,
 * keeps it until its standard input ends (the test closes the pipe, or dies), then gives it
 * back and writes "released". Failures go to standard error with status 1. */

#include <stdio.h>
#include <windows.h>

static const struct {
    DWORD offset;
    DWORD size;
} ranges[] = {{0x40000000, 1}, {0x40000001, 1}, {0x40000002, 510}};  /* pending, reserved, shared */
enum { range_count = sizeof ranges / sizeof ranges[0] };

static int fail(const char* what) {
    fprintf(stderr, "windows_lock_holder: %s: error %lu\n", what, (unsigned long)GetLastError());
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: windows_lock_holder FILE\n");
        return 2;
    }
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return fail("cannot open the file");
    for (int i = 0; i < range_count; ++i) {
        OVERLAPPED at = {0};
        at.Offset = ranges[i].offset;
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, ranges[i].size, 0, &at)) {
            return fail("cannot lock");
        }
    }
    fputs("locked\n", stdout);
    fflush(stdout);

    /* Held until standard input ends: at its end of file, or when reading it fails. */
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, NULL) && got > 0) {
    }

    for (int i = 0; i < range_count; ++i) {
        OVERLAPPED at = {0};
        at.Offset = ranges[i].offset;
        if (!UnlockFileEx(file, 0, ranges[i].size, 0, &at)) return fail("cannot unlock");
    }
    CloseHandle(file);
    fputs("released\n", stdout);
    fflush(stdout);
    return 0;
}
