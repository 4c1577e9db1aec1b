#pragma once

// OpenSSL's start-up for this library: made once, when the library is loaded, before anything else here reaches
// OpenSSL, and with OpenSSL's own clean-up at exit turned off. That clean-up frees OpenSSL's locks and tables
// from an exit handler, while the library's threads may still be inside a call an application left running as
// it ended (a request under way, a connection being made): a thread that then locks one of them ends the
// process with a crash. A library loaded into other programs' processes cannot know when its last call ends,
// so OpenSSL stays whole until the process is gone.
namespace compat::crypto {

// Safe to call from any thread, any number of times; only the first call starts OpenSSL.
void StartOpenSslForTheWholeProcess();

}  // namespace compat::crypto
