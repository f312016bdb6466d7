#include <winsock2.h>
#include <windows.h>

#include "platform/send_file.hpp"

namespace tovask::platform {

// Downloads go out with TransmitFile (transmit_file.hpp) or the buffered copy.
bool send_file_available() {
  return false;
}

SendFileResult send_file(NativeSocket, const File&, std::uint64_t, std::size_t) {
  return {-1, ERROR_NOT_SUPPORTED, false};
}

// TransmitFile hands whole pieces to the system at once.
void send_full_segments(NativeSocket, bool) {}

void advise_sequential_read(const File&) {}

// FlushFileBuffers at the end does the whole work; there is no cheap way to
// start it early; its error comes from the flush.
int start_writeback(const File&, std::uint64_t, std::uint64_t) {
  return 0;
}
int write_out(const File&) {
  return 0;
}

bool is_connection_lost_error(int code) {
  return code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAENOTCONN ||
         code == WSAESHUTDOWN || code == WSAETIMEDOUT || code == ERROR_BROKEN_PIPE ||
         code == ERROR_NO_DATA || code == ERROR_NETNAME_DELETED;
}

bool is_disk_full_error(int code) {
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

}  // namespace tovask::platform
