#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/bvlc_control.h"
#include "bacnet/codec/bvlc_tables.h"
#include "bacnet/codec/error_service.h"
#include "bacnet/codec/message.h"
#include "bacnet/codec/read_property.h"
#include "golden_messages.h"
#include "scripted_peer.h"
#include "simulated_field_device.h"

namespace bacnet {
namespace {

constexpr std::uint32_t kDevice = 4321;  // 0x020010E1 as an object identifier
constexpr std::uint8_t kInvokeId = 7;

SimulatorConfig BrowsedConfig() {
  SimulatorConfig config;
  config.device_instance = kDevice;
  config.vendor_id = 260;
  return config;
}

// One datagram to the device and its reply, the whole of it.
class Browser {
 public:
  explicit Browser(const SimulatedFieldDevice& device) : to_{0x7F000001u, device.Port()} {}

  std::optional<Bytes> Ask(const Bytes& datagram) {
    peer_.Send(to_, datagram);
    const std::optional<Datagram> reply = peer_.Next();
    if (!reply) return std::nullopt;
    return reply->bytes;
  }
  Endpoint Local() const { return peer_.Local(); }
  Endpoint Device() const { return to_; }

 private:
  ScriptedPeer peer_;
  Endpoint to_;
};

PropertyReference OfDevice(std::uint32_t property, std::optional<std::uint32_t> index = std::nullopt,
                           std::uint32_t instance = kDevice) {
  return PropertyReference{ObjectId{kObjectDevice, instance}, property, index};
}

// A ReadProperty accepting replies of `max_apdu_code` (5: 1476 octets, 0: 50).
Bytes Read(const PropertyReference& reference, std::uint8_t max_apdu_code = 5) {
  Bytes apdu = EncodeReadPropertyRequest(kInvokeId, reference);
  apdu[1] = max_apdu_code;
  return EncodeUnicastMessage(true, apdu);
}

Bytes AckOf(const PropertyReference& reference, const Bytes& value) {
  return EncodeUnicastMessage(false, EncodeReadPropertyAckOfEncoded(kInvokeId, reference, value));
}

Bytes ErrorOf(std::uint32_t error_code) {
  return EncodeUnicastMessage(
      false, EncodeError(kInvokeId, kServiceReadProperty, ErrorInfo{kErrorClassProperty, error_code}));
}

// The object identifiers of the device, then of the loop inputs 22199 to 22217 (step 3).
Bytes ObjectListValue() {
  Bytes out{0xC4, 0x02, 0x00, 0x10, 0xE1};
  for (std::uint32_t instance = 22199; instance <= 22217; instance += 3)
    out.insert(out.end(), {0xC4, 0x00, 0x00, static_cast<std::uint8_t>(instance >> 8),
                           static_cast<std::uint8_t>(instance)});
  return out;
}

struct DeviceCase {
  const char* name;
  PropertyReference asked;
  Bytes reply;
};

TEST(SimulatorDeviceObject, AnswersWhatABrowserReads) {
  SimulatedFieldDevice device(BrowsedConfig());
  device.Start();
  Browser browser(device);
  const Bytes list = ObjectListValue();
  const DeviceCase cases[] = {
      {"object-identifier", OfDevice(kPropertyObjectIdentifier),
       AckOf(OfDevice(kPropertyObjectIdentifier), {0xC4, 0x02, 0x00, 0x10, 0xE1})},
      {"the wildcard instance answered as the device's",
       OfDevice(kPropertyObjectIdentifier, std::nullopt, kMaxInstance),
       AckOf(OfDevice(kPropertyObjectIdentifier), {0xC4, 0x02, 0x00, 0x10, 0xE1})},
      {"object-type", OfDevice(kPropertyObjectType), AckOf(OfDevice(kPropertyObjectType), {0x91, 0x08})},
      {"object-name", OfDevice(kPropertyObjectName),
       AckOf(OfDevice(kPropertyObjectName),
             {0x75, 0x10, 0x00, 'b', 'a', 'c', 'n', 'e', 't', '_', 's', 'i', 'm', ' ', '4', '3', '2', '1'})},
      {"vendor-name", OfDevice(kPropertyVendorName),
       AckOf(OfDevice(kPropertyVendorName), {0x75, 0x05, 0x00, 'z', 'e', 'l', 'k'})},
      {"vendor-identifier", OfDevice(kPropertyVendorIdentifier),
       AckOf(OfDevice(kPropertyVendorIdentifier), {0x22, 0x01, 0x04})},
      {"model-name", OfDevice(kPropertyModelName),
       AckOf(OfDevice(kPropertyModelName),
             {0x75, 0x0B, 0x00, 'b', 'a', 'c', 'n', 'e', 't', '_', 's', 'i', 'm'})},
      {"protocol-version", OfDevice(kPropertyProtocolVersion),
       AckOf(OfDevice(kPropertyProtocolVersion), {0x21, 1})},
      {"protocol-revision", OfDevice(kPropertyProtocolRevision),
       AckOf(OfDevice(kPropertyProtocolRevision), {0x21, 14})},
      // 41 services, 7 bits unused: readProperty (12) and who-Is (34).
      {"protocol-services-supported", OfDevice(kPropertyProtocolServicesSupported),
       AckOf(OfDevice(kPropertyProtocolServicesSupported),
             {0x85, 0x07, 0x07, 0x00, 0x08, 0x00, 0x00, 0x20, 0x00})},
      // 55 object types, 1 bit unused: analog-input (0) and device (8).
      {"protocol-object-types-supported", OfDevice(kPropertyProtocolObjectTypesSupported),
       AckOf(OfDevice(kPropertyProtocolObjectTypesSupported),
             {0x85, 0x08, 0x01, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00})},
      {"system-status operational", OfDevice(kPropertySystemStatus),
       AckOf(OfDevice(kPropertySystemStatus), {0x91, 0x00})},
      {"segmentation-supported none", OfDevice(kPropertySegmentationSupported),
       AckOf(OfDevice(kPropertySegmentationSupported), {0x91, 0x03})},
      {"max-apdu-length-accepted", OfDevice(kPropertyMaxApduLengthAccepted),
       AckOf(OfDevice(kPropertyMaxApduLengthAccepted), {0x22, 0x05, 0xC4})},
      {"device-address-binding empty", OfDevice(kPropertyDeviceAddressBinding),
       AckOf(OfDevice(kPropertyDeviceAddressBinding), {})},
      {"object-list whole", OfDevice(kPropertyObjectList), AckOf(OfDevice(kPropertyObjectList), list)},
      {"object-list count", OfDevice(kPropertyObjectList, 0),
       AckOf(OfDevice(kPropertyObjectList, 0), {0x21, 8})},
      {"object-list first", OfDevice(kPropertyObjectList, 1),
       AckOf(OfDevice(kPropertyObjectList, 1), Bytes(list.begin(), list.begin() + 5))},
      {"object-list last", OfDevice(kPropertyObjectList, 8),
       AckOf(OfDevice(kPropertyObjectList, 8), Bytes(list.end() - 5, list.end()))},
      {"object-list past its end", OfDevice(kPropertyObjectList, 9), ErrorOf(kErrorCodeInvalidArrayIndex)},
      {"an index into no array", OfDevice(kPropertyObjectName, 1), ErrorOf(kErrorCodePropertyIsNotAnArray)},
      {"a property the device has not", OfDevice(kPropertyPresentValue), ErrorOf(kErrorCodeUnknownProperty)},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bytes> reply = browser.Ask(Read(c.asked));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, c.reply);
  }
  const std::optional<Bytes> other =
      browser.Ask(Read(OfDevice(kPropertyObjectName, std::nullopt, kDevice + 1)));
  ASSERT_TRUE(other);
  EXPECT_EQ(*other,
            EncodeUnicastMessage(false, EncodeError(kInvokeId, kServiceReadProperty,
                                                    ErrorInfo{kErrorClassObject, kErrorCodeUnknownObject})));
}

TEST(SimulatorDeviceObject, AWholeListTooLongForTheRequesterIsAnAbortNotASegment) {
  SimulatedFieldDevice device(BrowsedConfig());
  device.Start();
  Browser browser(device);
  // 52 octets of ComplexACK for a requester taking 50.
  const std::optional<Bytes> whole = browser.Ask(Read(OfDevice(kPropertyObjectList), 0));
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, EncodeUnicastMessage(false, EncodeAbort(kInvokeId, kAbortSegmentationNotSupported)));
  const std::optional<Bytes> one = browser.Ask(Read(OfDevice(kPropertyObjectList, 8), 0));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, AckOf(OfDevice(kPropertyObjectList, 8), {0xC4, 0x00, 0x00, 0x56, 0xC9}));
}

// The values of a ComplexACK as its own octets, between the opening and closing tag 3.
Bytes ValueOctets(const Bytes& reply, const PropertyReference& reference) {
  const Bytes frame = AckOf(reference, {});
  if (reply.size() < frame.size()) return {};
  return Bytes(reply.begin() + static_cast<long>(frame.size()) - 1, reply.end() - 1);
}

TEST(SimulatorDeviceObject, EveryPropertyOfItsPropertyListIsRead) {
  SimulatedFieldDevice device(BrowsedConfig());
  device.Start();
  Browser browser(device);
  const std::optional<Bytes> listed = browser.Ask(Read(OfDevice(kPropertyPropertyList)));
  ASSERT_TRUE(listed);
  const Bytes values = ValueOctets(*listed, OfDevice(kPropertyPropertyList));
  ByteReader in(values.data(), values.size());
  std::vector<std::uint32_t> properties;
  while (!in.AtEnd()) {
    const Decoded<std::uint32_t> property = ReadApplicationEnumerated(in);
    ASSERT_TRUE(property) << property.error();
    properties.push_back(property.value());
  }
  // All the Device object's required properties but the four property-list leaves out.
  EXPECT_EQ(properties.size(), 17u);
  for (const std::uint32_t left_out :
       {kPropertyObjectIdentifier, kPropertyObjectName, kPropertyObjectType, kPropertyPropertyList})
    EXPECT_EQ(std::count(properties.begin(), properties.end(), left_out), 0) << left_out;
  for (const std::uint32_t property : properties) {
    const std::optional<Bytes> reply = browser.Ask(Read(OfDevice(property)));
    ASSERT_TRUE(reply) << property;
    const Decoded<Message> message = DecodeMessage(reply->data(), reply->size());
    ASSERT_TRUE(message) << property;
    const Decoded<Apdu> apdu = DecodeApdu(message->npdu.apdu, message->npdu.apdu_size);
    ASSERT_TRUE(apdu) << property;
    EXPECT_EQ(apdu->type, PduType::kComplexAck) << property;
  }
}

TEST(SimulatorAsBbmd, ReadBdtIsItselfAndReadFdtTheRegisteredDevices) {
  SimulatedFieldDevice device(BrowsedConfig());
  device.Start();
  Browser registered(device);
  Browser reader(device);
  const std::optional<Bytes> empty = reader.Ask(EncodeReadFdt());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, EncodeReadFdtAck({}));
  ASSERT_EQ(registered.Ask(golden::kRegisterForeignDevice60s), golden::kBvlcResultAck);

  const std::optional<Bytes> fdt = reader.Ask(golden::kReadFdt);
  ASSERT_TRUE(fdt);
  const Decoded<std::vector<FdtEntry>> entries = DecodeReadFdtAck(fdt->data(), fdt->size());
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 1u);
  const FdtEntry& entry = entries->front();
  EXPECT_EQ(entry.address.address, registered.Local().address);
  EXPECT_EQ(entry.address.port, registered.Local().port);
  EXPECT_EQ(entry.time_to_live, 60);
  // Time-to-live and the 30 s grace, less the moment since the registration.
  EXPECT_LE(entry.remaining, 90);
  EXPECT_GE(entry.remaining, 80);

  const std::optional<Bytes> bdt = reader.Ask(golden::kReadBdt);
  ASSERT_TRUE(bdt);
  EXPECT_EQ(*bdt, EncodeReadBdtAck({BdtEntry{BipAddress{reader.Device().address, reader.Device().port}}}));

  const Bytes bdt_with_payload{0x81, 0x02, 0x00, 0x05, 0x00};
  const Bytes fdt_with_payload{0x81, 0x06, 0x00, 0x05, 0x00};
  EXPECT_EQ(reader.Ask(bdt_with_payload), golden::kReadBdtNak);
  EXPECT_EQ(reader.Ask(fdt_with_payload), golden::kReadFdtNak);
}

}  // namespace
}  // namespace bacnet
