#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "orv_bacnet_device.h"
#include "stop_request.h"
#include "uni_data_device.h"
#include "zelk_loop_t_b_data.h"

using zelk_loop_t_b_Base = UniDataDevice<zelk_loop_t_b_Data_t, OrvBacNetDevice, 5156>;

// The loop device: reads seven BACnet analog inputs every five seconds on a
// thread of its own and ends every complete pass with the reporting round.
class zelk_loop_t_b : public zelk_loop_t_b_Base {
 public:
  static constexpr unsigned kInputCount = kValueCount;

  zelk_loop_t_b();
  // Stops and joins the sampling thread before anything is released.
  ~zelk_loop_t_b() override;

  int InitSetting(const Json::Value& settings) override;
  int RefreshStatus() override;
  int process_data(int socket, unsigned char* data, int length) override;
  void RunCheckThreshold() override;

  void sample_data(void* unused);
  void do_sample();
  // True once destruction has begun: the pass in progress ends after the
  // exchange it is in, without a round.
  bool StopRequested() const { return stop_.Requested(); }

 private:
  // Reads the seven inputs in order; the count read before a failure, or
  // kInputCount for a complete pass.
  unsigned ReadInputs(float (&values)[kInputCount]);

  // Guards the start of the sampling thread.
  std::mutex start_mutex_;
  std::unique_ptr<std::thread> sampleThread_;
  StopRequest stop_;
};
