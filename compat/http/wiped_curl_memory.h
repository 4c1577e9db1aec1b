#pragma once

// libcurl's own memory, wiped before it goes back to the allocator. libcurl copies what a request carries into
// blocks of its own (the request head with a small body behind it, the upload buffer a TLS connection sends
// from, the body it was handed to keep, the download buffer each response passes through), and a sign-in's
// request carries a password or a secret: freed as they are, those blocks keep it for a core dump or for the
// block's next owner to read.
namespace compat::http {

// Starts libcurl (CURL_GLOBAL_DEFAULT) with memory functions that zero each block before releasing it, and a
// realloc that moves the bytes to a new block and wipes the old one. Where the process started libcurl
// before (an application using it itself), libcurl keeps the functions it started with. False when libcurl
// could not start.
bool StartCurlWithWipedMemory();

}  // namespace compat::http
