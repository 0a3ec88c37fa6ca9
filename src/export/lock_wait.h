#pragma once

// Every wait of the run for another process's lock on the database, held to one bound and
// ended by a request to stop: the library's busy handler, and the retries the library makes
// on its own, inside a read, while the WAL index's read-mark locks are held (a checkpointer
// holds them for a moment, a process stopped in a debugger for as long as it is stopped).
// Those retries sleep through the connection's VFS and ask no busy handler, so the
// connection opens through a VFS of the program's own: the system's, with its sleep in short
// steps that a stop ends, and no sleep at all once the bound has passed.

#include <string>

struct sqlite3;

namespace litedump {

// The name of the VFS to open the connection with, registered on the first call; the waits
// it bounds last at most `timeout_ms` each. Throws export_error when it cannot be registered.
const char* lock_waiting_vfs(int timeout_ms);

// The busy handler for sqlite3_busy_handler, with a pointer to the timeout in milliseconds:
// waits in steps from 1 ms, backing off to 10 ms, up to the timeout, and gives up at once on a request
// to stop.
int wait_for_lock(void* timeout_ms, int attempt);

// What held a read that failed with SQLITE_PROTOCOL, for the report: the WAL index of
// `database` locked by another process for longer than the bound, or till a stop came.
std::string wal_index_lock_reason(const std::string& database);

}  // namespace litedump
