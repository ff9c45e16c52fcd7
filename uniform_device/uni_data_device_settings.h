#pragma once

// Settings loading of UniDataDevice; included by uni_data_device.h.

#include <cstdlib>
#include <stdexcept>

#include "log_line.h"
#include "setting_text.h"
#include "uni_data_device_dictionary_settings.h"
#include "uni_data_device_signal_id_settings.h"
#include "uni_data_device_threshold_settings.h"

// Errors of the readers are not caught: they leave before the host base's
// InitSetting, with what was stored until then kept.
template <typename Data, typename Base, int TypeId>
int UniDataDevice<Data, Base, TypeId>::InitSetting(const Json::Value& settings) {
  StoreRecordId(this->data_id);
  // jsoncpp's member lookup in anything else fails with its internal message.
  if (!settings.isNull() && !settings.isObject())
    throw std::invalid_argument("the settings must be a JSON object");

  const Json::Value& app = settings["appSetting"];
  if (!app.isNull() && app.type() == Json::objectValue) {
    const Json::Value& mode = app["b_mode"];
    if (!mode.isNull()) {
      const int read_mode = std::atoi(SettingText(mode, "b_mode").c_str());
      b_mode_ = read_mode;
      LogLine("InitSetting ", this->data_id, " b_mode_:", read_mode);
    }
  }

  switch (b_mode_.load()) {
    case 1: LoadSignalDictionary(); break;
    case 3: LoadSignalIdSettings(settings); break;
    case 5: LoadThresholdSettings(settings); break;
    default: break;
  }
  return Base::InitSetting(settings);
}
