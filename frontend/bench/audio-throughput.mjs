// Throughput of the noise processor in Node, per sound, at 48 kHz stereo in
// 128-frame blocks (the render quantum of the web audio engine). Prints how
// many times faster than real time each sound is generated; the card needs
// at least 100x, i.e. under 1% of one core while playing.
//
//   node bench/audio-throughput.mjs [seconds of audio per kind, default 60]

const registered = {};
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = { onmessage: null, postMessage() {} };
  }
};
globalThis.registerProcessor = (name, cls) => {
  registered[name] = cls;
};
globalThis.sampleRate = 48000;
globalThis.currentTime = 0;

await import('../src/audio/noise-processor.js');
const NoiseProcessor = registered['noise-processor'];

const SR = 48000;
const BLOCK = 128;
const TARGET = 100;
const seconds = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 60;

function run(kind, audioSeconds) {
  const p = new NoiseProcessor();
  p.port.onmessage({ data: { kind } });
  const outputs = [[new Float32Array(BLOCK), new Float32Array(BLOCK)]];
  const blocks = Math.ceil((audioSeconds * SR) / BLOCK);
  let sink = 0;
  const c0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < blocks; i++) {
    p.process([], outputs, {});
    sink += outputs[0][0][i & (BLOCK - 1)];
  }
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  const cpu = process.cpuUsage(c0);
  return { elapsed, cpu: (cpu.user + cpu.system) / 1e6, audio: (blocks * BLOCK) / SR, sink };
}

// On a shared machine the wall clock also counts time spent waiting for a
// core; the process's own CPU time is the fairer cost, so both are shown and
// the target is judged on CPU time.
console.log(`noise processor throughput, ${SR} Hz stereo, ${BLOCK}-frame blocks, ${seconds} s of audio per kind`);
console.log('kind      x real time (CPU)   x real time (wall)   CPU of one core   ns/sample (CPU)');
let worst = Infinity;
for (const kind of ['brown', 'rain', 'ocean', 'stream']) {
  run(kind, 2); // warm-up: let the JIT settle before timing
  const { elapsed, cpu, audio } = run(kind, seconds);
  const factor = audio / cpu;
  worst = Math.min(worst, factor);
  const nsPerSample = (cpu * 1e9) / (audio * SR * 2);
  console.log(
    `${kind.padEnd(8)}  ${(factor.toFixed(0) + 'x').padStart(17)}   ${((audio / elapsed).toFixed(0) + 'x').padStart(18)}   ${((100 / factor).toFixed(3) + '%').padStart(15)}   ${nsPerSample.toFixed(2).padStart(15)}`,
  );
}
console.log(`slowest: ${worst.toFixed(0)}x real time in CPU time (target >= ${TARGET}x): ${worst >= TARGET ? 'met' : 'NOT met'}`);
