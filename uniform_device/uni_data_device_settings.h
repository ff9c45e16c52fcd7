#pragma once

// Settings loading of UniDataDevice; included by uni_data_device.h.

template <typename Data, typename Base, int TypeId>
int UniDataDevice<Data, Base, TypeId>::InitSetting(const Json::Value& settings) {
  StoreRecordId(this->data_id);
  return Base::InitSetting(settings);
}
