#include "bacnet/codec/error_service.h"

#include "bacnet/codec/apdu.h"
#include "bacnet/codec/byte_reader.h"
#include "bacnet/codec/tags.h"

namespace bacnet {

Bytes EncodeError(std::uint8_t invoke_id, std::uint8_t service, ErrorInfo error) {
  Bytes out{static_cast<std::uint8_t>(static_cast<unsigned>(PduType::kError) << 4), invoke_id, service};
  AppendApplicationEnumerated(out, error.error_class);
  AppendApplicationEnumerated(out, error.error_code);
  return out;
}

Decoded<ErrorInfo> DecodeErrorParameters(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const Decoded<std::uint32_t> error_class = ReadApplicationEnumerated(in);
  if (!error_class) return Decoded<ErrorInfo>::From(error_class);
  const Decoded<std::uint32_t> error_code = ReadApplicationEnumerated(in);
  if (!error_code) return Decoded<ErrorInfo>::From(error_code);
  // Anything after the two values makes the whole error invalid.
  if (!in.AtEnd()) return Decoded<ErrorInfo>::Fail("trailing octets");
  return Decoded<ErrorInfo>::Ok(ErrorInfo{error_class.value(), error_code.value()});
}

}  // namespace bacnet
