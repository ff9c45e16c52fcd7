'use strict';
// The independent stack's client reads the seven inputs of the project's
// simulator over loopback, and checks its Error answers and I-Am.
// Usage: node js_client_reads_simulator.js [EMULATOR...] PATH_OF_BACNET_SIM
// (a cross build's simulator runs through its emulator).
const assert = require('node:assert/strict');
const { openLoopbackClient } = require('./loopback_client');
const { runCheck, startSimulator, stopSimulator } = require('./simulator_process');

const simulatorAddress = '127.0.0.1';
const clientAddress = '127.0.0.2';
const deviceInstance = 3210;
const levels = new Map();
for (let k = 1; k < 7; ++k) levels.set(22199 + 3 * k, -7.5 + 2.25 * k);
const scripted = [31.5, 32.75];  // instance 22199, one value per read

function simulatorArgs() {
  const args = ['--bind', simulatorAddress, '--port', '0', '--duration', '30',
                '--device-instance', String(deviceInstance),
                '--value', `22199=script:${scripted.join(',')}`];
  for (const [instance, level] of levels) args.push('--value', `${instance}=const:${level}`);
  return args;
}

async function presentValue(client, peer, instance, property = 85) {
  const result = await client.readProperty({ address: peer }, { type: 0, instance }, property);
  assert.equal(result.values.length, 1);
  assert.equal(result.values[0].type, 4, 'a REAL');
  return result.values[0].value;
}

// A property's one value as its type and value, whatever else the stack adds.
async function propertyOf(client, peer, instance, property) {
  const result = await client.readProperty({ address: peer }, { type: 0, instance }, property);
  assert.equal(result.values.length, 1);
  return { type: result.values[0].type, value: result.values[0].value };
}

function iAmFrom(client, peer) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no I-Am')), 3000);
    client.on('iAm', (message) => {
      clearTimeout(timer);
      resolve(message.payload);
    });
    client.whoIs({ address: peer });
  });
}

async function main() {
  const { simulator, listening } = startSimulator(process.argv.slice(2), simulatorArgs());
  let client;
  try {
    const peer = await listening;
    ({ client } = await openLoopbackClient(clientAddress, 1000));
    assert.equal(await presentValue(client, peer, 22199), scripted[0]);
    for (const [instance, level] of levels)
      assert.equal(await presentValue(client, peer, instance), Math.fround(level), `AI ${instance}`);
    assert.equal(await presentValue(client, peer, 22199), scripted[1], 'the next scripted value');
    await assert.rejects(presentValue(client, peer, 22200), /Class:1 - Code:31/);
    await assert.rejects(presentValue(client, peer, 22202, 75), /Class:2 - Code:32/);
    assert.deepEqual(await propertyOf(client, peer, 22202, 77), { type: 7, value: 'Return temperature' });
    assert.deepEqual(await propertyOf(client, peer, 22202, 117), { type: 9, value: 62 });
    const iAm = await iAmFrom(client, peer);
    assert.equal(iAm.deviceId, deviceInstance);
    assert.equal(iAm.segmentation, 3);
    console.log('read the seven inputs of the simulator at', peer);
  } finally {
    if (client) client.close();
    stopSimulator(simulator);
  }
}

runCheck(main, 20);
