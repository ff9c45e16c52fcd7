#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bacnet/codec/error_service.h"
#include "bacnet/codec/types.h"
#include "simulator_config.h"

namespace bacnet {

// The simulated device's Device object, what a BACnet browser walks it by:
// the properties every Device object has, its object-list (itself, then the
// inputs) and its property-list. No sockets, no threads.
class DeviceObject {
 public:
  explicit DeviceObject(const SimulatorConfig& config);

  // True for this object, also when named by the wildcard instance 4194303.
  bool Names(ObjectId object) const;
  // The whole ReadProperty reply (ComplexACK, Error or Abort), at most
  // max_apdu octets: nothing is segmented, so an object-list too long for the
  // requester is an Abort, and it reads the list element by element.
  Bytes AnswerReadProperty(std::uint8_t invoke_id, const PropertyReference& reference,
                           std::size_t max_apdu) const;

  const std::vector<ObjectId>& ObjectList() const { return object_list_; }

 private:
  // The application-tagged value of a property that is no array, or nothing
  // for a property this object has not.
  std::optional<Bytes> ValueOf(std::uint32_t property) const;
  // An array's elements, or nothing for a property that is no array.
  std::optional<std::vector<Bytes>> ElementsOf(std::uint32_t property) const;
  Bytes ValueOrError(std::uint8_t invoke_id, const PropertyReference& reference) const;

  ObjectId identifier_;
  std::uint32_t vendor_id_;
  std::vector<ObjectId> object_list_;
};

}  // namespace bacnet
