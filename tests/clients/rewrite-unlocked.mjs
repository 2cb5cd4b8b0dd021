// Rewrites a JSON file the way a client without any lock would: read it, bump
// a counter key, write a temporary file and rename it over the original, with
// a short random pause between rounds.
//   node rewrite-unlocked.mjs FILE ROUNDS MAX_PAUSE_MS
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";

const [file, rounds, maxPause] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];
for (let round = 0; round < rounds; round++) {
  const document = JSON.parse(readFileSync(file, "utf8"));
  document.rewriteCounter = (document.rewriteCounter ?? 0) + 1;
  const temporary = `${file}.tmp.${process.pid}.${round}`;
  writeFileSync(temporary, JSON.stringify(document, null, 2));
  renameSync(temporary, file);
  await sleep(Math.random() * maxPause);
}
