#pragma once

// Mode 1 of UniDataDevice::InitSetting: the INI signal dictionary; included
// by uni_data_device_settings.h.

#include <boost/lexical_cast.hpp>

#include "dictionary_file.h"
#include "log_line.h"
#include "signal_dictionary.h"

// The file is parsed and the log written without mutex_; each section's
// entries go into the table in one locked step, so a round sees a section
// either not yet stored or stored whole.
template <typename Data, typename Base, int TypeId>
void UniDataDevice<Data, Base, TypeId>::LoadSignalDictionary() {
  const unsigned int data_id = this->data_id;
  const std::string path = FindSignalDictionary(boost::lexical_cast<std::string>(data_id), this->device_type);
  if (path.empty()) LogLine("data_id:", data_id, " model:", this->device_type, " b ini not found");
  LogLine("parse ini/yaml filename:", path);
  if (path.empty()) return;

  if (EndsWith(path, ".ini")) {
    const std::string text = ReadDictionaryText(path);
    const boost::property_tree::ptree tree = ParseDictionary(path, text);

    const DictionarySection ai = SectionEntries(tree, "AI", path, text);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [key, value] : ai) aiSignalMap_[key] = SplitAtFirstComma(value);
    }

    DictionarySection alarms = SectionEntries(tree, "ALARM", path, text);
    for (auto& alarm : alarms) alarm.second = SplitAtFirstComma(alarm.second).first;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [key, alarm_id] : alarms) alarmSignalIdMap_[key] = alarm_id;
    }
    for (const auto& [key, alarm_id] : alarms) LogLine("alarmSignalIdMap_ ", key, " : ", alarm_id);
  }

  std::map<std::string, std::pair<std::string, std::string>> signals;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signals = aiSignalMap_;
  }
  LogLine("AI ", data_id);
  for (const auto& [key, signal] : signals)
    LogLine("first:", key, " second:", signal.first, " name:", signal.second);
}
