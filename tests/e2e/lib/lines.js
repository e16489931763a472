// A program (under Wine, or a Linux one) that speaks JSON lines on its standard input and output.
import { EventEmitter } from 'node:events';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { track, endProcess } from './processes.js';

export class LineProcess extends EventEmitter {
  constructor(exe, args, env) {
    super();
    // A Windows program runs under Wine; the Linux build's ELF runs as it is.
    const [cmd, argv] = exe.endsWith('.exe') ? ['wine', [exe, ...args]] : [exe, args];
    this.child = track(spawn(cmd, argv, { env, stdio: ['pipe', 'pipe', 'pipe'] }));
    this.pid = this.child.pid;
    this.stderr = '';
    this.exited = new Promise((resolve) =>
      this.child.once('exit', (code, signal) => resolve({ code, signal })),
    );
    this.child.stdin.on('error', () => {});
    this.child.stderr.on('data', (d) => {
      this.stderr += d;
      if (this.stderr.length > 1 << 20) this.stderr = this.stderr.slice(-(1 << 19));
    });
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      let msg;
      try {
        msg = JSON.parse(line);
      } catch {
        this.emit('noise', line);
        return;
      }
      this.emit('message', msg);
    });
  }

  send(msg) {
    if (this.child.stdin.writable) this.child.stdin.write(JSON.stringify(msg) + '\n');
  }

  // Closes standard input: end of input.
  endInput() {
    this.child.stdin.end();
  }

  get running() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  kill() {
    return endProcess(this.child);
  }

  killNow() {
    try {
      process.kill(this.pid, 'SIGKILL');
    } catch {}
    return this.exited;
  }
}

// Tools that answer each command line with one line, in order.
export class CommandTool extends LineProcess {
  constructor(exe, env, args = []) {
    super(exe, args, env);
    this.seq = 0;
    this.waiting = new Map();
    this.on('message', (m) => {
      const w = this.waiting.get(m.seq);
      if (w) {
        this.waiting.delete(m.seq);
        w(m);
      }
    });
  }

  ask(cmd, timeoutMs = 30000) {
    const seq = ++this.seq;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(seq);
        reject(new Error(`no answer to ${JSON.stringify(cmd)}`));
      }, timeoutMs);
      this.waiting.set(seq, (m) => {
        clearTimeout(timer);
        if (m.error) reject(new Error(`${cmd.cmd}: ${m.error}`));
        else resolve(m);
      });
      this.send({ ...cmd, seq });
    });
  }

  async close() {
    this.send({ cmd: 'quit' });
    const t = setTimeout(() => this.kill(), 5000);
    await this.exited;
    clearTimeout(t);
  }
}
