#include "orv_socket_device.h"

// The stand-in host has no raw socket channel: BACnet devices speak through
// their exchange, and these operations report that nothing was done.
OrvSocketDevice::OrvSocketDevice() = default;
OrvSocketDevice::~OrvSocketDevice() = default;

int OrvSocketDevice::process(int socket, unsigned char* data, int length) {
  return process_data(socket, data, length);
}
void OrvSocketDevice::OnConnected(int socket) { socket_id = socket; }
int OrvSocketDevice::RefreshStatus() { return 0; }
int OrvSocketDevice::StartSocket(const std::string&, unsigned short) { return 0; }
void OrvSocketDevice::CloseSocket(int socket) {
  if (socket == socket_id) socket_id = -1;
}
int OrvSocketDevice::SendSocketData(int, const unsigned char*, unsigned int) { return 0; }
int OrvSocketDevice::SendSocketData(int, const std::vector<boost::asio::const_buffer>&) { return 0; }
