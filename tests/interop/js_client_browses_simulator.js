'use strict';
// The independent stack's client walks the project's simulator as a BACnet
// browser does: the Device object found through the wildcard instance, its
// object-list read whole and element by element, each entry's object-name,
// and the Device object's description of itself.
// Usage: node js_client_browses_simulator.js [EMULATOR...] PATH_OF_BACNET_SIM
const assert = require('node:assert/strict');
const { openLoopbackClient } = require('./loopback_client');
const { runCheck, startSimulator, stopSimulator } = require('./simulator_process');

const simulatorAddress = '127.0.0.1';
const clientAddress = '127.0.0.2';
const deviceInstance = 3210;
const vendorId = 77;
const wildcardInstance = 4194303;
const objectDevice = 8;
const objectAnalogInput = 0;
const property = {
  objectIdentifier: 75, objectList: 76, objectName: 77, vendorName: 121, vendorIdentifier: 120,
  modelName: 70, protocolVersion: 98, protocolRevision: 139, servicesSupported: 97,
  objectTypesSupported: 96, systemStatus: 112, segmentationSupported: 107,
};
const inputNames = new Map([
  [22199, 'Browsed supply'], [22202, 'Return temperature'], [22205, 'Outdoor temperature'],
  [22208, 'Room temperature'], [22211, 'Boiler temperature'], [22214, 'Hot water temperature'],
  [22217, 'Storage temperature'],
]);

async function valuesOf(client, peer, objectId, propertyId, options) {
  const result = await client.readProperty({ address: peer }, objectId, propertyId, options);
  return result.values;
}

async function oneValue(client, peer, objectId, propertyId, options) {
  const values = await valuesOf(client, peer, objectId, propertyId, options);
  assert.equal(values.length, 1, `one value of property ${propertyId}`);
  return values[0];
}

// A bit string's set bits, by number.
function setBits(value) {
  const set = [];
  for (let bit = 0; bit < value.value.bitsUsed; ++bit)
    if (value.value.value[bit >> 3] & (1 << (bit & 7))) set.push(bit);
  return set;
}

async function main() {
  const { simulator, listening } = startSimulator(process.argv.slice(2), [
    '--bind', simulatorAddress, '--port', '0', '--duration', '30', '--device-instance', String(deviceInstance),
    '--vendor-id', String(vendorId), '--name', `22199=${inputNames.get(22199)}`]);
  let client;
  try {
    const peer = await listening;
    ({ client } = await openLoopbackClient(clientAddress, 1000));
    const found = await oneValue(client, peer, { type: objectDevice, instance: wildcardInstance },
                                 property.objectIdentifier);
    assert.deepEqual(found.value, { type: objectDevice, instance: deviceInstance });
    const device = { type: objectDevice, instance: deviceInstance };

    const list = (await valuesOf(client, peer, device, property.objectList)).map((entry) => entry.value);
    const expected = [device, ...[...inputNames.keys()].map((instance) => ({ type: objectAnalogInput, instance }))];
    assert.deepEqual(list, expected, 'the object-list whole');
    assert.equal((await oneValue(client, peer, device, property.objectList, { arrayIndex: 0 })).value,
                 expected.length, 'its count');
    for (let index = 1; index <= expected.length; ++index)
      assert.deepEqual((await oneValue(client, peer, device, property.objectList, { arrayIndex: index })).value,
                       expected[index - 1], `its element ${index}`);
    await assert.rejects(oneValue(client, peer, device, property.objectList, { arrayIndex: expected.length + 1 }),
                         /Class:2 - Code:42/);

    for (const entry of list) {
      const name = await oneValue(client, peer, entry, property.objectName);
      assert.equal(name.type, 7, 'a character string');
      assert.equal(name.value, entry.type === objectDevice ? `bacnet_sim ${deviceInstance}`
                                                           : inputNames.get(entry.instance));
    }

    const text = async (id) => (await oneValue(client, peer, device, id)).value;
    assert.equal(await text(property.vendorName), 'zelk');
    assert.equal(await text(property.vendorIdentifier), vendorId);
    assert.equal(await text(property.modelName), 'bacnet_sim');
    assert.equal(await text(property.protocolVersion), 1);
    assert.equal(await text(property.protocolRevision), 14);
    assert.equal(await text(property.systemStatus), 0, 'operational');
    assert.equal(await text(property.segmentationSupported), 3, 'no-segmentation');
    assert.deepEqual(setBits(await oneValue(client, peer, device, property.servicesSupported)), [12, 34],
                     'readProperty and who-Is');
    assert.deepEqual(setBits(await oneValue(client, peer, device, property.objectTypesSupported)), [0, 8],
                     'analog-input and device');
    console.log('browsed device', deviceInstance, 'and its', list.length - 1, 'inputs at', peer);
  } finally {
    if (client) client.close();
    stopSimulator(simulator);
  }
}

runCheck(main, 20);
