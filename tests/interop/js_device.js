'use strict';
// A BACnet/IP device written with the independent stack: the seven analog
// inputs of a loop device at fixed values, with their names (UTF-8) and
// units, Error for anything else.
// Usage: node js_device.js ADDRESS
// Prints "value INSTANCE V", "units INSTANCE N" and "name INSTANCE TEXT" per
// input, then "listening ADDRESS:PORT"; ends when its standard input closes,
// or after a minute at the latest.
const { openLoopbackClient } = require('./loopback_client');
const {
  ApplicationTag, ConfirmedServiceChoice, ErrorClass, ErrorCode, ObjectType, PropertyIdentifier,
  Segmentation,
} = require('./bacnet_stack');

const address = process.argv[2] || '127.0.0.1';
const deviceInstance = 4711;
const values = new Map();
const names = new Map();
const units = new Map();
for (let k = 0; k < 7; ++k) {
  values.set(22199 + 3 * k, 10.25 + 1.5 * k);
  names.set(22199 + 3 * k, `F\u00fchler ${k + 1}`);
  units.set(22199 + 3 * k, k % 2 === 0 ? 62 : 98);  // degrees-Celsius, percent
}

function answer(client, request) {
  const { objectId, property } = request.payload;
  const fail = (errorClass, errorCode) => client.errorResponse(
    request.header.sender, ConfirmedServiceChoice.READ_PROPERTY, request.invokeId, errorClass,
    errorCode);
  if (objectId.type !== ObjectType.ANALOG_INPUT || !values.has(objectId.instance))
    return fail(ErrorClass.OBJECT, ErrorCode.UNKNOWN_OBJECT);
  const respond = (type, value) => client.readPropertyResponse(
    request.header.sender, request.invokeId, objectId, property, [{ type, value }]);
  if (property.id === PropertyIdentifier.PRESENT_VALUE)
    return respond(ApplicationTag.REAL, values.get(objectId.instance));
  if (property.id === PropertyIdentifier.OBJECT_NAME)
    return respond(ApplicationTag.CHARACTER_STRING, names.get(objectId.instance));
  if (property.id === PropertyIdentifier.UNITS)
    return respond(ApplicationTag.ENUMERATED, units.get(objectId.instance));
  return fail(ErrorClass.PROPERTY, ErrorCode.UNKNOWN_PROPERTY);
}

openLoopbackClient(address, 1000).then(({ client, port }) => {
  client.on('readProperty', (request) => answer(client, request));
  client.on('whoIs', (request) => client.iAmResponse(request.header.sender, deviceInstance,
                                                     Segmentation.NO_SEGMENTATION, 0));
  for (const [instance, value] of values) {
    console.log(`value ${instance} ${value}`);
    console.log(`units ${instance} ${units.get(instance)}`);
    console.log(`name ${instance} ${names.get(instance)}`);
  }
  console.log(`listening ${address}:${port}`);
}).catch((error) => {
  console.error(error);
  process.exit(1);
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), 60000);
