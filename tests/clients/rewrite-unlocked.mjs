// Rewrites a JSON file the way a client without any lock would: read it, bump
// a counter key, write a temporary file and rename it over the original, with
// a short random pause between rounds. It goes on until its standard input is
// closed and it has done at least MIN_ROUNDS rounds, then prints how many it did.
//   node rewrite-unlocked.mjs FILE MIN_ROUNDS MAX_PAUSE_MS
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";

const [file, minRounds, maxPause] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];
let stopAsked = false;
process.stdin.on("end", () => (stopAsked = true)).resume();

let rounds = 0;
while (rounds < minRounds || !stopAsked) {
  const document = JSON.parse(readFileSync(file, "utf8"));
  document.rewriteCounter = (document.rewriteCounter ?? 0) + 1;
  const temporary = `${file}.tmp.${process.pid}.${rounds}`;
  writeFileSync(temporary, JSON.stringify(document, null, 2));
  renameSync(temporary, file);
  rounds++;
  await sleep(Math.random() * maxPause);
}
process.stdout.write(`${rounds}\n`);
process.exit(0);
