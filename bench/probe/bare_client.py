"""The lower bound of a server test: start the server, send the three
messages, read the two answers, close its input and wait for it to exit.
No search path, no threads, no time limits."""
import json
import subprocess
import sys

INITIALIZE = {"jsonrpc": "2.0", "id": 1, "method": "initialize",
              "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                         "clientInfo": {"name": "bare", "version": "0"}}}
INITIALIZED = {"jsonrpc": "2.0", "method": "notifications/initialized"}
TOOLS_LIST = {"jsonrpc": "2.0", "id": 2, "method": "tools/list", "params": {}}


def send(server, message):
    server.stdin.write((json.dumps(message, separators=(",", ":")) + "\n").encode())
    server.stdin.flush()


def answer(server, wanted):
    for line in server.stdout:
        try:
            message = json.loads(line)
        except ValueError:
            continue
        if isinstance(message, dict) and message.get("id") == wanted:
            return message
    raise SystemExit("the server closed its output")


server = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
send(server, INITIALIZE)
answer(server, 1)
send(server, INITIALIZED)
send(server, TOOLS_LIST)
tools = answer(server, 2)["result"]["tools"]
server.stdin.close()
server.wait()
print(len(tools), "tools")
