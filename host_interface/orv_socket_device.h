#pragma once

#include <boost/asio/buffer.hpp>
#include <string>
#include <vector>

#include "host_export.h"
#include "orv_vdevice.h"

// The host's socket device: a device with one communication channel.
class ORV_HOST_API OrvSocketDevice : public OrvVDevice {
 public:
  OrvSocketDevice();
  ~OrvSocketDevice() override;

  virtual int process(int socket, unsigned char* data, int length);
  virtual int process_data(int socket, unsigned char* data, int length) = 0;
  virtual void OnConnected(int socket);
  virtual int RefreshStatus();
  virtual int StartSocket(const std::string& host, unsigned short port);
  virtual void CloseSocket(int socket);
  // Forwards to the virtual overload below, so overriding that one covers both. An override hides
  // the other overloads by name unless a using-declaration brings them back.
  virtual int SendSocketData(const unsigned char* data, unsigned int length) {
    return SendSocketData(socket_id, data, length);
  }
  virtual int SendSocketData(int socket, const unsigned char* data, unsigned int length);
  virtual int SendSocketData(const std::vector<boost::asio::const_buffer>& buffers) {
    return SendSocketData(socket_id, buffers);
  }
  virtual int SendSocketData(int socket, const std::vector<boost::asio::const_buffer>& buffers);

  int socket_id = -1;
  bool socket_option_flag = false;
};
