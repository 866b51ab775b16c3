#pragma once
// Whether a TCP port on the loopback interface is free, by trying to listen on it.

namespace vn::chrome {

// Opens a listener on 127.0.0.1:port and closes it again at once; true when that worked.
bool loopbackPortFree(int port);

}  // namespace vn::chrome
