#pragma once
// `vantro serve [--port N]`: the page and the command table over HTTP on
// 127.0.0.1, for browser tests and for users who prefer their own browser.
//
// Every command request carries the token printed with the URL, in the
// X-Vantro-Token header; the page itself is served without it. Requests whose
// Host is not this server (127.0.0.1:PORT or localhost:PORT), or whose Origin
// is present and not this server, are refused with 403, which shuts out other
// web sites and DNS rebinding. Refusals are decided from the headers alone,
// before a body is read.
namespace vantro::shell {

int run_serve(int argc, char** argv);

}  // namespace vantro::shell
