#pragma once

// The door of this library's threads into OpenSSL (TLS, digests, random bytes, ciphers), closed for good by the
// driver's exit step. A program that started OpenSSL before it loaded the driver (a Python program has, once it
// imports pyodbc) also has OpenSSL's own clean-up at exit, which frees OpenSSL's locks and tables while a call
// the program left running may still be inside a request: a thread that then enters OpenSSL locks a freed lock
// and the process ends in a crash. The driver's exit step comes before that clean-up (exit handlers run last
// registered first, and the program registered OpenSSL's before the driver was loaded): it closes the door and
// waits a moment for the threads inside to come out. From then on a call that would enter OpenSSL fails, as a
// cancelled one does, and a handle that would close a TLS connection is left to the process's end.
namespace compat::crypto {

// Held around each call into OpenSSL; when the door is closed it is not admitted and the call is not made.
class OpenSslEntry {
public:
    OpenSslEntry() noexcept;
    ~OpenSslEntry();
    OpenSslEntry(const OpenSslEntry&) = delete;
    OpenSslEntry& operator=(const OpenSslEntry&) = delete;

    bool Admitted() const { return admitted_; }

private:
    bool admitted_;
};

// Closes the door for the rest of the process and waits, a bounded time, for the calls inside to leave.
void CloseOpenSslForTheExit() noexcept;

}  // namespace compat::crypto
