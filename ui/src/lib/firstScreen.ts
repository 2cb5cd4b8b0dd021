// The window opens on Claude Desktop's own servers.

import { sendEarly, type ClientId } from "./commands";

export const FIRST_CLIENT: ClientId = "claude-desktop";

/** Sends the first reload's commands ahead of the interface: the status, then the servers once access is granted. */
export function askForFirstScreen(): void {
  sendEarly("client_status", { client: FIRST_CLIENT }).then(
    (status) => {
      if (status.access_granted) void sendEarly("list_servers", { client: FIRST_CLIENT });
    },
    () => undefined,
  );
}
