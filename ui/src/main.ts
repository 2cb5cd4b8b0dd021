import { hasBridge, invokeCommand } from "./lib/commands";
import { askForFirstScreen } from "./lib/firstScreen";
import { isPlatform, setPlatform } from "./lib/platformWords";
import { setSecretKeyWords } from "./lib/secrets";
import { setMachineCores } from "./lib/testAll";

// The loader stays small. It asks for the first screen's data at once, so the
// native side answers while the interface itself (React included) and its
// style sheet still load, as one lazily loaded chunk. The system's name comes
// first: the interface's words depend on it from the first paint.
const platformKnown = hasBridge()
  ? invokeCommand("app_platform", {}).then(
      (answer) => {
        if (isPlatform(answer.os)) setPlatform(answer.os);
        setMachineCores(answer.cores);
      },
      () => undefined,
    )
  : Promise.resolve();
// The words that mark a secret come with it: they decide what is masked.
const secretWordsKnown = hasBridge()
  ? invokeCommand("secret_key_words", {}).then(setSecretKeyWords, () => undefined)
  : Promise.resolve();
if (hasBridge()) askForFirstScreen();

const root = document.getElementById("root");
if (root) void Promise.all([import("./App"), platformKnown, secretWordsKnown]).then(([{ mount }]) => mount(root));
