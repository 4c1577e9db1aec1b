#pragma once

#include "src/lib/core/testing/temp_directory.h"

#include <string>

// Points the installer library at private odbcinst.ini and odbc.ini files, emptied for each sandbox, so
// tests neither see nor touch the machine's data sources and driver-wide values. The installer settles
// the files' place once per process, so every sandbox of a process shares one directory.
class IniSandbox {
public:
    IniSandbox();
    // Empties the files again, so that no driver-wide value outlives the test that set it.
    ~IniSandbox();
    IniSandbox(const IniSandbox&) = delete;
    IniSandbox& operator=(const IniSandbox&) = delete;

    // Replaces odbcinst.ini with the driver's section holding these "name=value" lines.
    void SetDriverSection(const std::string& lines);
    // Replaces the user odbc.ini with this text.
    void SetUserOdbcIni(const std::string& text);
    std::string UserOdbcIniPath() const { return directory_.File("user_odbc.ini"); }

private:
    void Empty();
    // The installer caches the data-source values it read until a value of the same file is written.
    static void ForgetCachedValues();

    const TempDirectory& directory_;
};
