// The reference for bench_json_document: read, JSON.parse,
// JSON.stringify(v, null, 2) and write, timed the same way.
//
//   node bench/json/node_roundtrip.mjs INPUT OUTPUT
import fs from 'node:fs';

const [input, output] = process.argv.slice(2);
const start = performance.now();
const value = JSON.parse(fs.readFileSync(input, 'utf8'));
const read = performance.now();
fs.writeFileSync(output, JSON.stringify(value, null, 2));
const wrote = performance.now();
const peakKb = process.resourceUsage().maxRSS;
console.log(JSON.stringify({ read_ms: +(read - start).toFixed(1), write_ms: +(wrote - read).toFixed(1), peak_kb: peakKb }));
