#include "src/lib/connection_settings/testing/ini_sandbox.h"

#include "compat/registry/registry.h"

#include <odbcinst.h>

#include <cstdlib>

IniSandbox::IniSandbox() {
    WriteWholeFile(directory_.File("odbcinst.ini"), "");
    WriteWholeFile(directory_.File("odbc.ini"), "");
    WriteWholeFile(directory_.File("user_odbc.ini"), "");
    ::setenv("ODBCSYSINI", directory_.Path().c_str(), 1);
    ::setenv("ODBCINI", directory_.File("user_odbc.ini").c_str(), 1);
    ForgetCachedValues();
}

IniSandbox::~IniSandbox() {
    ::unsetenv("ODBCSYSINI");
    ::unsetenv("ODBCINI");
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
    for (const char* file : {"ODBC.INI", "ODBCINST.INI"}) {
        SQLWritePrivateProfileString("LumaraTestCacheReset", "reset", "1", file);
        SQLWritePrivateProfileString("LumaraTestCacheReset", nullptr, nullptr, file);
    }
}
