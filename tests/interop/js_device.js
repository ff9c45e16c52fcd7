'use strict';
// A BACnet/IP device written with the independent stack: the seven analog
// inputs of a loop device at fixed values, Error for anything else.
// Usage: node js_device.js ADDRESS
// Prints "value INSTANCE V" per input, then "listening ADDRESS:PORT"; ends
// when its standard input closes, or after a minute at the latest.
const { openLoopbackClient } = require('./loopback_client');
const {
  ApplicationTag, ConfirmedServiceChoice, ErrorClass, ErrorCode, ObjectType, PropertyIdentifier,
  Segmentation,
} = require('./bacnet_stack');

const address = process.argv[2] || '127.0.0.1';
const deviceInstance = 4711;
const values = new Map();
for (let k = 0; k < 7; ++k) values.set(22199 + 3 * k, 10.25 + 1.5 * k);

function answer(client, request) {
  const { objectId, property } = request.payload;
  const fail = (errorClass, errorCode) => client.errorResponse(
    request.header.sender, ConfirmedServiceChoice.READ_PROPERTY, request.invokeId, errorClass,
    errorCode);
  if (objectId.type !== ObjectType.ANALOG_INPUT || !values.has(objectId.instance))
    return fail(ErrorClass.OBJECT, ErrorCode.UNKNOWN_OBJECT);
  if (property.id !== PropertyIdentifier.PRESENT_VALUE)
    return fail(ErrorClass.PROPERTY, ErrorCode.UNKNOWN_PROPERTY);
  client.readPropertyResponse(request.header.sender, request.invokeId, objectId, property,
                              [{ type: ApplicationTag.REAL, value: values.get(objectId.instance) }]);
}

openLoopbackClient(address, 1000).then(({ client, port }) => {
  client.on('readProperty', (request) => answer(client, request));
  client.on('whoIs', (request) => client.iAmResponse(request.header.sender, deviceInstance,
                                                     Segmentation.NO_SEGMENTATION, 0));
  for (const [instance, value] of values) console.log(`value ${instance} ${value}`);
  console.log(`listening ${address}:${port}`);
}).catch((error) => {
  console.error(error);
  process.exit(1);
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), 60000);
