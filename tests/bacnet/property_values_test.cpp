#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bacnet/codec/character_string.h"
#include "bacnet/codec/engineering_units.h"
#include "bacnet/codec/error_names.h"
#include "bacnet/codec/input_properties.h"
#include "bacnet/codec/property_value.h"
#include "bacnet/codec/reliability_names.h"
#include "utf8_check.h"

namespace bacnet {
namespace {

Decoded<PropertyValue> Read(const Bytes& octets) {
  ByteReader in(octets.data(), octets.size());
  Decoded<PropertyValue> value = ReadPropertyValue(in);
  // Turns leftover octets into a failure, so a decoder that stops too early cannot pass as a
  // success.
  if (value && !in.AtEnd()) return Decoded<PropertyValue>::Fail("left octets unread");
  return value;
}

// A character string tag of `set` around `octets`.
Bytes CharacterString(std::uint8_t set, const std::string& octets) {
  Bytes out;
  // The tag's length counts the character set octet as well as the text, so empty text has length
  // 1. Nothing checks the text here, which lets the tests build invalid strings.
  AppendTagHeader(out, static_cast<std::uint8_t>(ApplicationTag::kCharacterString), false,
                  static_cast<std::uint32_t>(1 + octets.size()));
  out.push_back(set);
  out.insert(out.end(), octets.begin(), octets.end());
  return out;
}

TEST(Names, UnitsByTheirStandardNamesElseTheNumber) {
  EXPECT_EQ(UnitsName(kUnitsDegreesCelsius), "degrees-Celsius");
  EXPECT_EQ(UnitsName(kUnitsNoUnits), "no-units");
  EXPECT_EQ(UnitsName(0), "square-meters");
  EXPECT_EQ(UnitsName(98), "percent");
  EXPECT_EQ(UnitsName(53), "pascals");
  // 47808 lies inside the enumeration but has no name, and 70000 lies past its end; both fall back
  // to the number.
  EXPECT_EQ(UnitsName(47808), "47808");
  EXPECT_EQ(UnitsName(70000), "70000");
  EXPECT_EQ(UnitsByName("degrees-Fahrenheit"), 64u);
  EXPECT_FALSE(UnitsByName("furlongs"));
}

TEST(Names, UnitsShownByTheirSymbolAndQuantityWhereOneFits) {
  struct Case {
    const char* unit;
    const char* symbol;    // null: none
    const char* quantity;  // null: none
  };
  const Case cases[] = {
      {"degrees-Celsius", "\u00b0C", "temperature"},
      {"degrees-Fahrenheit", "\u00b0F", "temperature"},
      {"percent", "%", nullptr},
      {"percent-relative-humidity", "%", "humidity"},
      {"kilowatt-hours", "kWh", "energy"},
      {"pascals", "Pa", "pressure"},
      {"parts-per-million", "ppm", nullptr},
      {"no-units", nullptr, nullptr},
      {"square-meters", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    const std::optional<std::uint32_t> units = UnitsByName(c.unit);
    ASSERT_TRUE(units);
    const std::optional<UnitDisplay> display = UnitDisplayOf(*units);
    ASSERT_EQ(display.has_value(), c.symbol != nullptr);
    if (!display) continue;
    EXPECT_STREQ(display->symbol, c.symbol);
    EXPECT_EQ(display->quantity == nullptr, c.quantity == nullptr);
    EXPECT_STREQ(display->quantity ? display->quantity : "", c.quantity ? c.quantity : "");
  }
  EXPECT_FALSE(UnitDisplayOf(47808));  // a vendor's
  // Every unit shown is one the names table knows.
  for (std::uint32_t units = 0; units <= kLargestUnits; ++units) {
    if (UnitDisplayOf(units)) {
      EXPECT_NE(UnitsName(units), std::to_string(units));
    }
  }
}

// What a person reads for a unit: its symbol, else its name (a vendor's by
// its number); a stored label's unit by its number, else by its name.
TEST(Names, UnitsReadAsTheirSymbolElseTheirName) {
  struct Case {
    std::uint32_t units;
    const char* shown;
  };
  const Case cases[] = {
      {62, "\u00b0C"},
      {64, "\u00b0F"},
      {63, "K"},
      {98, "%"},
      {29, "%"},
      {53, "Pa"},
      {54, "kPa"},
      {55, "bar"},
      {135, "m\u00b3/h"},
      {87, "L/s"},
      {47, "W"},
      {48, "kW"},
      {19, "kWh"},
      {5, "V"},
      {3, "A"},
      {27, "Hz"},
      {74, "m/s"},
      {96, "ppm"},
      {4, "\u03a9"},
      {95, "no-units"},
      {0, "square-meters"},
      {232, "nephelometric-turbidity-unit"},
      {47808, "47808"},  // a vendor's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(UnitsText(c.units), c.shown);
    EXPECT_EQ(LabelUnitsText(c.units, "ignored"), c.shown) << "the number decides";
    if (c.units != 47808) {
      EXPECT_EQ(LabelUnitsText(std::nullopt, UnitsName(c.units)), c.shown);
    }
  }
  // A name the table lacks is shown as it was stored.
  EXPECT_EQ(LabelUnitsText(std::nullopt, "furlongs"), "furlongs");
  EXPECT_FALSE(LabelUnitDisplay(std::nullopt, "furlongs"));
  EXPECT_STREQ(LabelUnitDisplay(std::nullopt, "degrees-Celsius")->symbol, "\u00b0C");

  // Every symbol is short, well-formed UTF-8 without control characters
  // (the report is XHTML, the tables go to a terminal), unlike its name.
  std::size_t symbols = 0;
  for (std::uint32_t units = 0; units <= kLargestUnits; ++units) {
    const std::optional<UnitDisplay> display = UnitDisplayOf(units);
    if (!display) continue;
    ++symbols;
    const std::string symbol = display->symbol;
    SCOPED_TRACE(UnitsName(units));
    EXPECT_EQ(CheckUtf8(symbol), Utf8Verdict::kWellFormed);
    EXPECT_FALSE(symbol.empty());
    EXPECT_LE(symbol.size(), 12u);
    EXPECT_TRUE(std::none_of(symbol.begin(), symbol.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '<' || c == '&';
    }));
    EXPECT_NE(symbol, UnitsName(units));
    EXPECT_EQ(UnitsText(units), symbol);
  }
  EXPECT_GE(symbols, 100u);
}

TEST(Names, EachNameAndNumberOfATableIsOneUnit) {
  std::set<std::string> names;
  // The counter is 32 bits wide so that the loop can end even though its bound is the largest
  // 16-bit number.
  for (std::uint32_t units = 0; units <= kLargestUnits; ++units) {
    const std::string name = UnitsName(units);
    // A number without a name comes back as its own digits and is left out of the table checks.
    if (name == std::to_string(units)) continue;
    // insert reports false in second when the name was already there, which exposes two numbers
    // sharing one name; the lookup below then checks the way back.
    EXPECT_TRUE(names.insert(name).second) << name << " names two units";
    EXPECT_EQ(UnitsByName(name), units) << name;
  }
  // Without this, a table that lost its names would pass, since each unit would be skipped above.
  EXPECT_GT(names.size(), 200u);
  for (std::uint32_t reliability = 0; reliability < 64; ++reliability) {
    const std::string name = ReliabilityName(reliability);
    if (name != std::to_string(reliability)) {
      EXPECT_EQ(ReliabilityByName(name), reliability);
    }
  }
}

TEST(Names, ErrorsAndReliabilities) {
  EXPECT_EQ(DescribeError(ErrorInfo{1, 31}), "object unknown-object");
  EXPECT_EQ(DescribeError(ErrorInfo{2, 32}), "property unknown-property");
  EXPECT_EQ(DescribeError(ErrorInfo{2, 50}), "property property-is-not-an-array");
  EXPECT_EQ(DescribeError(ErrorInfo{5, 29}), "services service-request-denied");
  // Class and code fall back to their numbers separately, joined by the same space as the names.
  EXPECT_EQ(DescribeError(ErrorInfo{64, 33}), "64 33");
  EXPECT_EQ(ReliabilityName(kReliabilityNoFaultDetected), "no-fault-detected");
  EXPECT_EQ(ReliabilityName(kReliabilityOverRange), "over-range");
  EXPECT_EQ(ReliabilityName(7), "unreliable-other");
  EXPECT_EQ(ReliabilityName(11), "11");
}

TEST(CharacterStrings, UpToTheLimitAreTakenPastItRefused) {
  // The limit is on the text alone: 255 octets are taken although the tag's length is then 256
  // with the character set octet.
  const std::string longest(kMaxCharacterStringOctets, 'n');
  const Decoded<PropertyValue> taken = Read(CharacterString(0, longest));
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken->text, longest);
  for (const std::size_t huge : {kMaxCharacterStringOctets + 1, std::size_t{1400}}) {
    const Decoded<PropertyValue> refused = Read(CharacterString(0, std::string(huge, 'n')));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("more than the 255"), std::string::npos) << refused.error();
  }
  // A length claimed past the datagram is a cut, whatever it claims.
  const Decoded<PropertyValue> claimed = Read(Bytes{0x75, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 'a'});
  // The tag claims 0x7FFFFFFF octets and two are present. The expected reason is the cut and not
  // the limit of 255, so the length has to be held against the octets at hand first.
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), "truncated character string");
}

TEST(CharacterStrings, ConvertibleSetsOnlyAndValidTextOnly) {
  struct Case {
    const char* name;
    Bytes octets;
    const char* expected;  // null: refused, with `why` in its reason
    const char* why;
  };
  const std::vector<Case> cases{
      {"utf8_multibyte",
       CharacterString(0,
                       "\xC2\xB0"
                       "C \xE2\x82\xAC \xF0\x9F\x94\xA5"),
       "\xC2\xB0"
       "C \xE2\x82\xAC \xF0\x9F\x94\xA5",
       nullptr},
      {"latin1_high_half",
       CharacterString(5,
                       "\xB0"
                       "C \xFF"),
       "\xC2\xB0"
       "C \xC3\xBF",
       nullptr},
      {"empty_utf8", CharacterString(0, ""), "", nullptr},
      {"dbcs", CharacterString(1, "ab"), nullptr, "character set 1 (IBM/Microsoft DBCS)"},
      {"jis", CharacterString(2, "ab"), nullptr, "character set 2 (JIS X 0208) cannot be converted"},
      {"ucs2", CharacterString(4, std::string("\0a", 2)), nullptr, "character set 4 (UCS-2)"},
      {"unknown_set", CharacterString(9, "ab"), nullptr, "character set 9 (unknown)"},
      {"bad_continuation", CharacterString(0, "\xC3\x28"), nullptr, "not valid UTF-8"},
      {"overlong_slash", CharacterString(0, "\xC0\xAF"), nullptr, "not valid UTF-8"},
      {"surrogate", CharacterString(0, "\xED\xA0\x80"), nullptr, "not valid UTF-8"},
      {"past_u10ffff", CharacterString(0, "\xF4\x90\x80\x80"), nullptr, "not valid UTF-8"},
      {"cut_sequence", CharacterString(0, "ab\xE2\x82"), nullptr, "not valid UTF-8"},
      {"nul_utf8", CharacterString(0, std::string("a\0b", 3)), nullptr, "NUL"},
      {"nul_latin1", CharacterString(5, std::string("a\0b", 3)), nullptr, "NUL"},
      {"no_character_set", Bytes{0x70}, nullptr, "without its character set"},
  };
  for (const Case& c : cases) {
    const Decoded<PropertyValue> value = Read(c.octets);
    if (c.expected) {
      ASSERT_TRUE(value) << c.name << ": " << value.error();
      EXPECT_EQ(value->text, c.expected) << c.name;
    } else {
      ASSERT_FALSE(value) << c.name;
      EXPECT_NE(value.error().find(c.why), std::string::npos) << c.name << ": " << value.error();
    }
  }
}

TEST(BitStrings, RoundTripEveryLengthAndRefuseBadUnusedCounts) {
  for (std::size_t count = 0; count <= 17; ++count) {
    std::vector<bool> bits;
    for (std::size_t i = 0; i < count; ++i) bits.push_back(i % 3 == 0);
    Bytes encoded;
    AppendApplicationBitString(encoded, bits);
    const Decoded<PropertyValue> value = Read(encoded);
    ASSERT_TRUE(value) << count << ": " << value.error();
    EXPECT_EQ(value->bits, bits) << count;
  }
  for (const Bytes& bad :
       {Bytes{0x80}, Bytes{0x81, 0x01}, Bytes{0x82, 0x08, 0x00}, Bytes{0x82, 0x04}, Bytes{0x85, 0x03, 0x00}})
    EXPECT_FALSE(Read(bad)) << ::testing::PrintToString(bad);
}

// An enumeration is read from one to four octets; a longer one is refused
// before any reader narrows it to 32 bits.
TEST(Enumerated, FourOctetsAtMost) {
  const Decoded<PropertyValue> largest = Read({0x94, 0xff, 0xff, 0xff, 0xff});
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(largest->number, 4294967295.0);
  EXPECT_EQ(UnitsOf(largest.value()).error(), "units 4294967295 is outside the enumeration (0 to 65535)");
  const Decoded<PropertyValue> longer = Read({0x95, 0x05, 0x40, 0x35, 0x80, 0x00, 0x00});
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), "bad length of application tag 9");
}

TEST(InputProperties, EachTakesItsTypeAndRange) {
  EXPECT_EQ(ObjectNameOf(PropertyValue::CharacterString("Flow")).value(), "Flow");
  EXPECT_EQ(UnitsOf(PropertyValue::Enumerated(62)).value(), 62u);
  // The largest number is itself still inside the enumeration.
  EXPECT_EQ(UnitsOf(PropertyValue::Enumerated(kLargestUnits)).value(), kLargestUnits);
  EXPECT_EQ(StatusFlagsOf(StatusFlagsValue(StatusFlags{false, true, false, true})).value(),
            (StatusFlags{false, true, false, true}));
  EXPECT_EQ(ReliabilityOf(PropertyValue::Enumerated(2)).value(), 2u);
  EXPECT_TRUE(OutOfServiceOf(PropertyValue::Boolean(true)).value());
  EXPECT_FALSE(OutOfServiceOf(PropertyValue::Boolean(false)).value());
}

TEST(InputProperties, RefuseTheWrongTypeAndValuesPastTheEnumeration) {
  struct Case {
    const char* name;
    std::string error;
    const char* why;
  };
  // Each error is taken while the table is built, and the loop below only looks for a part of it.
  // The REAL 62 has the number of a valid unit, so its type alone must be enough to refuse it.
  const std::vector<Case> cases{
      {"units_past_enumeration", UnitsOf(PropertyValue::Enumerated(70000)).error(),
       "units 70000 is outside the enumeration (0 to 65535)"},
      {"units_as_real", UnitsOf(PropertyValue::Real(62)).error(),
       "units is of type REAL, expected Enumerated"},
      {"reliability_past_enumeration", ReliabilityOf(PropertyValue::Enumerated(1u << 20)).error(),
       "outside the enumeration"},
      {"name_as_enumerated", ObjectNameOf(PropertyValue::Enumerated(3)).error(),
       "object-name is of type Enumerated, expected character string"},
      {"empty_name", ObjectNameOf(PropertyValue::CharacterString("")).error(), "empty"},
      {"flags_of_three", StatusFlagsOf(PropertyValue::BitString({true, false, true})).error(),
       "status-flags of 3 bits, not 4"},
      {"flags_as_boolean", StatusFlagsOf(PropertyValue::Boolean(true)).error(), "bit string"},
      {"out_of_service_as_enumerated", OutOfServiceOf(PropertyValue::Enumerated(1)).error(),
       "expected Boolean"},
  };
  for (const Case& c : cases)
    EXPECT_NE(c.error.find(c.why), std::string::npos) << c.name << ": \"" << c.error << "\"";
}

}  // namespace
}  // namespace bacnet
