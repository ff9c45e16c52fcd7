/*
 * Turns the error class and error code of a BACnet Error PDU into readable text. Two constant
 * tables pair numbers with names, and the lookups hand the matching table to NameOrNumber, which
 * searches it from the start and falls back to the decimal number when no entry matches. A value
 * the tables do not name therefore still yields text instead of a failure. DescribeError joins
 * both results, so a name changed in a table changes its text too.
 */
#include "bacnet/codec/error_names.h"

#include "bacnet/codec/name_table.h"

namespace bacnet {
namespace {

// Classes 0 to 7 are named without a gap; a larger one comes out as its digits, so 64 gives "64".
// Each entry carries its own number, so the order of the entries does not affect the result.
const NumberName kClasses[] = {
    {0, "device"}, {1, "object"}, {2, "property"}, {3, "resources"},
    {4, "security"}, {5, "services"}, {6, "vt"}, {7, "communication"},
};

// Number 33 has no entry, so it comes out as "33", and from 34 on an entry's index is one less
// than its number: "value-out-of-range" is number 37 at index 36. Lookups must therefore compare
// numbers and not index the array. A number entered twice would yield the first of its names, as
// the search stops at the first match.
const NumberName kCodes[] = {
    {0, "other"}, {1, "authentication-failed"}, {2, "configuration-in-progress"},
    {3, "device-busy"}, {4, "dynamic-creation-not-supported"}, {5, "file-access-denied"},
    {6, "incompatible-security-levels"}, {7, "inconsistent-parameters"},
    {8, "inconsistent-selection-criterion"}, {9, "invalid-data-type"},
    {10, "invalid-file-access-method"}, {11, "invalid-file-start-position"},
    {12, "invalid-operator-name"}, {13, "invalid-parameter-data-type"},
    {14, "invalid-time-stamp"}, {15, "key-generation-error"}, {16, "missing-required-parameter"},
    {17, "no-objects-of-specified-type"}, {18, "no-space-for-object"},
    {19, "no-space-to-add-list-element"}, {20, "no-space-to-write-property"},
    {21, "no-vt-sessions-available"}, {22, "property-is-not-a-list"},
    {23, "object-deletion-not-permitted"}, {24, "object-identifier-already-exists"},
    {25, "operational-problem"}, {26, "password-failure"}, {27, "read-access-denied"},
    {28, "security-not-supported"}, {29, "service-request-denied"}, {30, "timeout"},
    {31, "unknown-object"}, {32, "unknown-property"}, {34, "unknown-vt-class"},
    {35, "unknown-vt-session"}, {36, "unsupported-object-type"}, {37, "value-out-of-range"},
    {38, "vt-session-already-closed"}, {39, "vt-session-termination-failure"},
    {40, "write-access-denied"}, {41, "character-set-not-supported"}, {42, "invalid-array-index"},
    {43, "cov-subscription-failed"}, {44, "not-cov-property"},
    {45, "optional-functionality-not-supported"}, {46, "invalid-configuration-data"},
    {47, "datatype-not-supported"}, {48, "duplicate-name"}, {49, "duplicate-object-id"},
    {50, "property-is-not-an-array"}, {51, "abort-buffer-overflow"},
    {52, "abort-invalid-apdu-in-this-state"}, {53, "abort-preempted-by-higher-priority-task"},
    {54, "abort-segmentation-not-supported"}, {55, "abort-proprietary"}, {56, "abort-other"},
    {57, "invalid-tag"}, {58, "network-down"}, {59, "reject-buffer-overflow"},
    {60, "reject-inconsistent-parameters"}, {61, "reject-invalid-parameter-data-type"},
    {62, "reject-invalid-tag"}, {63, "reject-missing-required-parameter"},
    {64, "reject-parameter-out-of-range"}, {65, "reject-too-many-arguments"},
    {66, "reject-undefined-enumeration"}, {67, "reject-unrecognized-service"},
    {68, "reject-proprietary"}, {69, "reject-other"}, {70, "unknown-device"},
    {71, "unknown-route"}, {72, "value-not-initialized"}, {73, "invalid-event-state"},
    {74, "no-alarm-configured"}, {75, "log-buffer-full"}, {76, "logged-value-purged"},
    {77, "no-property-specified"}, {78, "not-configured-for-triggered-logging"},
    {79, "unknown-subscription"}, {80, "parameter-out-of-range"}, {81, "list-element-not-found"},
    {82, "busy"}, {83, "communication-disabled"}, {84, "success"}, {85, "access-denied"},
    {86, "bad-destination-address"}, {87, "bad-destination-device-id"}, {88, "bad-signature"},
    {89, "bad-source-address"}, {90, "bad-timestamp"}, {91, "cannot-use-key"},
    {92, "cannot-verify-message-id"}, {93, "correct-key-revision"},
    {94, "destination-device-id-required"}, {95, "duplicate-message"},
    {96, "encryption-not-configured"}, {97, "encryption-required"}, {98, "incorrect-key"},
    {99, "invalid-key-data"}, {100, "key-update-in-progress"}, {101, "malformed-message"},
    {102, "not-key-server"}, {103, "security-not-configured"}, {104, "source-security-required"},
    {105, "too-many-keys"}, {106, "unknown-authentication-type"}, {107, "unknown-key"},
    {108, "unknown-key-revision"}, {109, "unknown-source-message"}, {110, "not-router-to-dnet"},
    {111, "router-busy"}, {112, "unknown-network-message"}, {113, "message-too-long"},
    {114, "security-error"}, {115, "addressing-error"}, {116, "write-bdt-failed"},
    {117, "read-bdt-failed"}, {118, "register-foreign-device-failed"}, {119, "read-fdt-failed"},
    {120, "delete-fdt-entry-failed"}, {121, "distribute-broadcast-failed"},
    {122, "unknown-file-size"}, {123, "abort-apdu-too-long"},
    {124, "abort-application-exceeded-reply-time"}, {125, "abort-out-of-resources"},
    {126, "abort-tsm-timeout"}, {127, "abort-window-size-out-of-range"}, {128, "file-full"},
    {129, "inconsistent-configuration"}, {130, "inconsistent-object-type"},
    {131, "internal-error"}, {132, "not-configured"}, {133, "out-of-memory"},
    {134, "value-too-long"}, {135, "abort-insufficient-security"}, {136, "abort-security-error"},
};

}  // namespace

// The table goes in as an array reference, from which NameOrNumber deduces the length, so a new
// entry needs no separate count.
std::string ErrorClassName(std::uint32_t error_class) { return NameOrNumber(kClasses, error_class); }

// The code is looked up without regard to its class, so it has the same name under every class.
// The last named code is 136; 137 gives "137".
std::string ErrorCodeName(std::uint32_t error_code) { return NameOrNumber(kCodes, error_code); }

// Each half falls back on its own: class 2 with code 33 gives "property 33", and class 64 with
// code 31 gives "64 unknown-object".
std::string DescribeError(const ErrorInfo& error) {
  return ErrorClassName(error.error_class) + " " + ErrorCodeName(error.error_code);
}

}  // namespace bacnet
