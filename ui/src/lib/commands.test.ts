import { afterEach, describe, expect, it, vi } from "vitest";
import { api, detectTransport, errorText, invokeCommand, readClipboardText, setTransport } from "./commands";

function fakeWindow(search: string, stored: Record<string, string> = {}, webkit?: unknown): Window {
  const storage = new Map(Object.entries(stored));
  return {
    webkit,
    location: { search },
    sessionStorage: {
      getItem: (key: string) => storage.get(key) ?? null,
      setItem: (key: string, value: string) => void storage.set(key, value),
    },
  } as unknown as Window;
}

afterEach(() => {
  setTransport(undefined);
  vi.unstubAllGlobals();
});

describe("detectTransport", () => {
  it("prefers the window's message handler", () => {
    const handler = { postMessage: vi.fn() };
    const found = detectTransport(fakeWindow("?token=abc", {}, { messageHandlers: { vantro: handler } }));
    expect(found.kind).toBe("window");
  });

  it("takes the token from the address and keeps it for reloads", () => {
    const host = fakeWindow("?token=abc");
    expect(detectTransport(host)).toEqual({ kind: "http", token: "abc" });
    expect(host.sessionStorage.getItem("vantro-token")).toBe("abc");
    expect(detectTransport(fakeWindow("", { "vantro-token": "kept" }))).toEqual({ kind: "http", token: "kept" });
  });

  it("finds nothing without a handler or a token", () => {
    expect(detectTransport(fakeWindow("")).kind).toBe("none");
  });
});

describe("invokeCommand", () => {
  it("posts the name and arguments to the window handler", async () => {
    const postMessage = vi.fn().mockResolvedValue({ access_granted: true });
    setTransport({ kind: "window", handler: { postMessage }, clipboard: undefined });
    await expect(api.status("cursor:project:/p")).resolves.toEqual({ access_granted: true });
    await api.save("cursor", null, "fs", { command: "npx" });
    await api.connectionStatus(["a"], 12);
    expect(postMessage.mock.calls).toEqual([
      [{ name: "client_status", args: { client: "cursor:project:/p" } }],
      [{ name: "save_server", args: { client: "cursor", originalName: null, name: "fs", entry: { command: "npx" } } }],
      [{ name: "claude_connection_status", args: { names: ["a"], sinceMs: 12 } }],
    ]);
  });

  it("calls the loopback bridge with the token and unwraps its reply", async () => {
    const fetchMock = vi
      .fn()
      .mockResolvedValueOnce(new Response(JSON.stringify({ ok: true, value: [1] })))
      .mockResolvedValueOnce(new Response(JSON.stringify({ ok: false, error: "ACCESS_NOT_GRANTED" })))
      .mockResolvedValueOnce(new Response("Forbidden", { status: 403 }));
    vi.stubGlobal("fetch", fetchMock);
    setTransport({ kind: "http", token: "t0k" });

    await expect(invokeCommand("list_servers", { client: "gemini" })).resolves.toEqual([1]);
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("/api/call/list_servers");
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "Content-Type": "application/json", "X-Vantro-Token": "t0k" });
    expect(JSON.parse(init.body as string)).toEqual({ client: "gemini" });

    await expect(api.list("gemini")).rejects.toBe("ACCESS_NOT_GRANTED");
    const refused = await api.list("gemini").catch(errorText);
    expect(refused).toBe("Forbidden");
  });

  it("rejects when no bridge exists", async () => {
    setTransport({ kind: "none" });
    await expect(api.restartClaude()).rejects.toThrow();
  });
});

describe("errorText", () => {
  it.each([
    ["a text", "Could not read the file", "Could not read the file"],
    ["an error", new Error("boom"), "boom"],
    ["an object with a message", { message: "from WebKit" }, "from WebKit"],
    ["anything else", { code: 3 }, '{"code":3}'],
    ["a number", 42, "42"],
  ])("shows %s", (_label, reason, shown) => {
    expect(errorText(reason)).toBe(shown);
  });
});

describe("readClipboardText", () => {
  it("asks the window's clipboard handler and treats empty text as none", async () => {
    const clipboard = { postMessage: vi.fn().mockResolvedValueOnce("copied").mockResolvedValueOnce("") };
    setTransport({ kind: "window", handler: { postMessage: vi.fn() }, clipboard });
    await expect(readClipboardText()).resolves.toBe("copied");
    await expect(readClipboardText()).resolves.toBeNull();
    expect(clipboard.postMessage).toHaveBeenCalledWith(null);
  });

  it("rejects when the clipboard fails", async () => {
    setTransport({ kind: "window", handler: { postMessage: vi.fn() }, clipboard: { postMessage: vi.fn().mockRejectedValue("denied") } });
    await expect(readClipboardText()).rejects.toBe("denied");
  });
});
