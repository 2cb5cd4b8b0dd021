// Stands in for a stdio MCP server: appends the arguments and VT_* environment
// it was started with to the file named by its first argument, then exits, so
// a test sees exactly what a client launched.
import { appendFileSync } from "node:fs";

const [file, ...args] = process.argv.slice(2);
const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => key.startsWith("VT_")));
appendFileSync(file, `${JSON.stringify({ args, env })}\n`);
