'use strict';
// Starts the project's simulator and waits for the line telling its address;
// runs a check of it within a bounded time.
// command: [EMULATOR...] PATH_OF_BACNET_SIM (a cross build's runs through its emulator).
const { spawn } = require('node:child_process');
const readline = require('node:readline');

function startSimulator(command, args) {
  const simulator = spawn(command[0], [...command.slice(1), ...args],
                          { stdio: ['ignore', 'pipe', 'inherit'] });
  const listening = new Promise((resolve, reject) => {
    simulator.once('error', reject);
    simulator.once('exit', (code) => reject(new Error(`bacnet_sim exited with ${code}`)));
    readline.createInterface({ input: simulator.stdout }).on('line', (line) => {
      const found = /listening on ([\d.]+:\d+)/.exec(line);
      if (found) resolve(found[1]);
    });
  });
  return { simulator, listening };
}

function stopSimulator(simulator) {
  simulator.removeAllListeners('exit');
  simulator.kill('SIGTERM');
}

// Runs the async check, failing the process on its error or when it has not
// finished within the seconds given.
function runCheck(check, seconds) {
  const deadline = setTimeout(() => {
    console.error(`interop check did not finish in ${seconds} s`);
    process.exit(1);
  }, seconds * 1000);
  check().then(() => clearTimeout(deadline)).catch((error) => {
    console.error(error);
    process.exit(1);
  });
}

module.exports = { startSimulator, stopSimulator, runCheck };
