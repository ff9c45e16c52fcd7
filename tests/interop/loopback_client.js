'use strict';
// Opens a client of the independent BACnet stack on a free UDP port of one
// loopback address. Its defaults would bind every interface, broadcast beyond
// loopback and share a port silently; it turns port 0 into 47808, so a free
// port is found first (and another tried if it was taken meanwhile).
const dgram = require('node:dgram');
const Bacnet = require('./bacnet_stack').default;

function freePort(address) {
  return new Promise((resolve, reject) => {
    const probe = dgram.createSocket('udp4');
    probe.once('error', reject);
    probe.bind(0, address, () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function openLoopbackClient(address, apduTimeout) {
  for (let attempt = 0; attempt < 5; ++attempt) {
    const port = await freePort(address);
    const client = new Bacnet({ port, interface: address, broadcastAddress: address,
                                reuseAddr: false, apduTimeout });
    const failure = await new Promise((resolve) => {
      client.once('listening', () => resolve(null));
      client.once('error', resolve);
    });
    if (!failure) return { client, port };
    try { client.close(); } catch (ignored) { /* never bound */ }
  }
  throw new Error(`no free UDP port on ${address}`);
}

module.exports = { openLoopbackClient };
