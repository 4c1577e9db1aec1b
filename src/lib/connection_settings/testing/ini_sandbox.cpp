#include "src/lib/connection_settings/testing/ini_sandbox.h"

#include "compat/registry/registry.h"

#include <odbcinst.h>

#include <cstdlib>

namespace {

const TempDirectory& SandboxDirectory() {
    static const TempDirectory directory;
    static const bool pointed = [] {
        ::setenv("ODBCSYSINI", directory.Path().c_str(), 1);
        ::setenv("ODBCINI", directory.File("user_odbc.ini").c_str(), 1);
        return true;
    }();
    (void)pointed;
    return directory;
}

// Settled before any test runs: the installer fixes the files' place at its first use, and a test
// program must never read or write the machine's own files.
const bool kSandboxInstalled = (SandboxDirectory(), true);

}  // namespace

IniSandbox::IniSandbox() : directory_(SandboxDirectory()) {
    Empty();
}

IniSandbox::~IniSandbox() {
    Empty();
}

void IniSandbox::Empty() {
    WriteWholeFile(directory_.File("odbcinst.ini"), "");
    WriteWholeFile(directory_.File("odbc.ini"), "");
    WriteWholeFile(directory_.File("user_odbc.ini"), "");
    ForgetCachedValues();
}

void IniSandbox::SetDriverSection(const std::string& lines) {
    WriteWholeFile(directory_.File("odbcinst.ini"),
                   std::string("[") + compat::registry::kDriverSection + "]\n" + lines);
    ForgetCachedValues();
}

void IniSandbox::SetUserOdbcIni(const std::string& text) {
    WriteWholeFile(directory_.File("user_odbc.ini"), text);
    ForgetCachedValues();
}

void IniSandbox::ForgetCachedValues() {
    // Driver-wide values are read from odbcinst.ini directly; only data-source reads are cached.
    SQLWritePrivateProfileString("LumaraTestCacheReset", "reset", "1", "ODBC.INI");
    SQLWritePrivateProfileString("LumaraTestCacheReset", nullptr, nullptr, "ODBC.INI");
}
