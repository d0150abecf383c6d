#pragma once

namespace support {

// A plain TCP connection to 127.0.0.1:port, for tests that speak to a server below HTTP (holding connections
// open, sending raw bytes); -1 when the server did not accept it. The caller closes it.
int connectTo(int port);

} // namespace support
