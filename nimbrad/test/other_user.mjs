// A program another local account runs against the agent (the tests start it with setpriv):
//   listen HOST PORT RECORD  holds the port; every byte received goes to the file RECORD and each
//                            connection is one "connection" line on standard output
//   flood PORT COUNT         opens COUNT connections to 127.0.0.1:PORT and sends nothing on them;
//                            "open COUNT" once each is open or has failed
//   start                    only waits, as a process that a stale pid file may name, and
//                            writes a line for each SIGUSR2 and SIGWINCH it gets
// It runs until it is killed; "ready" or the flood's line says when it has begun.
import fs from 'node:fs';
import net from 'node:net';
import process from 'node:process';

const [mode, ...args] = process.argv.slice(2);

function listen(host, port, record) {
  fs.writeFileSync(record, '');
  const server = net.createServer((socket) => {
    process.stdout.write('connection\n');
    socket.on('data', (data) => fs.appendFileSync(record, data));
    socket.on('error', () => {});
  });
  server.on('error', (err) => {
    process.stdout.write(`error ${err.code}\n`);
    process.exit(1);
  });
  server.listen({ host, port: Number(port), exclusive: true }, () => process.stdout.write('ready\n'));
}

function flood(port, count) {
  let tried = 0;
  const sockets = [];
  for (let i = 0; i < Number(count); i++) {
    const socket = net.connect(Number(port), '127.0.0.1');
    sockets.push(socket); // held, idle, until the process ends
    let settled = false;
    const settle = () => {
      if (settled) return;
      settled = true;
      if (++tried === Number(count)) process.stdout.write(`open ${count}\n`);
    };
    socket.on('connect', settle);
    socket.on('error', settle);
    socket.on('close', settle);
  }
}

if (mode === 'listen') listen(...args);
else if (mode === 'flood') flood(...args);
else {
  // A line for each of these signals it gets, in the order it gets them.
  for (const signal of ['SIGUSR2', 'SIGWINCH']) process.on(signal, () => process.stdout.write(`${signal}\n`));
  setInterval(() => {}, 60_000);
  process.stdout.write('ready\n');
}
