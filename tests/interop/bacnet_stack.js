'use strict';
// The pinned independent BACnet stack. Without it, the interop tests fail
// saying so, on standard output (where the C++ tests read) and on standard
// error, instead of with node's stack trace.
try {
  module.exports = require('@bacnet-js/client');
} catch (error) {
  if (error.code !== 'MODULE_NOT_FOUND') throw error;
  const why = 'error: the BACnet stack @bacnet-js/client of the interop tests is not installed ' +
              `in ${__dirname}/node_modules; install it with: bash tools/setup_interop.sh\n`;
  process.stdout.write(why);
  process.stderr.write(why);
  process.exit(1);
}
