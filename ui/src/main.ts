import { hasBridge } from "./lib/commands";
import { askForFirstScreen } from "./lib/firstScreen";

// The loader stays small. It asks for the first screen's data at once, so the
// native side answers while the interface itself (React included) and its
// style sheet still load, as one lazily loaded chunk.
if (hasBridge()) askForFirstScreen();

const root = document.getElementById("root");
if (root) void import("./App").then(({ mount }) => mount(root));
