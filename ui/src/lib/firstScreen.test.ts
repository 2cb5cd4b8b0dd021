import { afterEach, describe, expect, it, vi } from "vitest";
import { api, setTransport } from "./commands";
import { askForFirstScreen } from "./firstScreen";

afterEach(() => setTransport(undefined));

function windowBridge(answers: Record<string, unknown>) {
  const postMessage = vi.fn((message: { name: string }) =>
    message.name in answers ? Promise.resolve(answers[message.name]) : Promise.reject("ACCESS_NOT_GRANTED"),
  );
  setTransport({ kind: "window", handler: { postMessage }, clipboard: undefined });
  return postMessage;
}

describe("askForFirstScreen", () => {
  it("hands the early answers to the first reload once, then asks the bridge again", async () => {
    const postMessage = windowBridge({ client_status: { access_granted: true }, list_servers: [{ name: "a" }] });
    askForFirstScreen();
    await expect(api.status("claude-desktop")).resolves.toEqual({ access_granted: true });
    await expect(api.list("claude-desktop")).resolves.toEqual([{ name: "a" }]);
    expect(postMessage).toHaveBeenCalledTimes(2);

    await api.status("claude-desktop");
    expect(postMessage).toHaveBeenCalledTimes(3);
  });

  it("asks for the servers only once access is granted, and only for the first client", async () => {
    const postMessage = windowBridge({ client_status: { access_granted: false } });
    askForFirstScreen();
    await api.status("cursor");
    await api.status("claude-desktop");
    expect(postMessage.mock.calls.map(([message]) => message)).toEqual([
      { name: "client_status", args: { client: "claude-desktop" } },
      { name: "client_status", args: { client: "cursor" } },
    ]);
  });

  it("passes an early failure to the call that takes it", async () => {
    windowBridge({});
    askForFirstScreen();
    await expect(api.status("claude-desktop")).rejects.toBe("ACCESS_NOT_GRANTED");
  });
});
