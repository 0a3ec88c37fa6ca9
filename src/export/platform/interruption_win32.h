#pragma once

// Windows only, between the two halves of the platform layer there: a call of the main thread
// that may block for good (WriteFile on a pipe nobody reads), which a request to stop cancels
// from the console handler's thread, as a signal interrupts a blocked call on POSIX systems.
// interruption_win32.cpp implements it; native_file_win32.cpp marks its writes with it.

namespace litedump::detail {

// Marks the start of such a call on the main thread. False when a request to stop has already
// come: the caller then makes no call and takes it as cancelled. Otherwise, until
// end_cancellable_call(), a request to stop cancels the thread's synchronous I/O
// (CancelSynchronousIo), again and again until the call has ended, so that a cancel that comes
// before the call reaches the system is not lost; the call then fails with
// ERROR_OPERATION_ABORTED.
bool begin_cancellable_call();
void end_cancellable_call();

}  // namespace litedump::detail
