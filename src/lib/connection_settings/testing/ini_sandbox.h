#pragma once

#include "src/lib/connection_settings/testing/temp_directory.h"

#include <string>

// Points the installer library at private odbcinst.ini and odbc.ini files for the life of the object,
// so tests neither see nor touch the machine's data sources and driver-wide values.
class IniSandbox {
public:
    IniSandbox();
    ~IniSandbox();

    // Replaces odbcinst.ini with the driver's section holding these "name=value" lines.
    void SetDriverSection(const std::string& lines);
    // Replaces the user odbc.ini with this text.
    void SetUserOdbcIni(const std::string& text);

    std::string DriverSectionFile() const { return directory_.File("odbcinst.ini"); }

private:
    // The installer caches values it read until a value of the same file is written.
    static void ForgetCachedValues();

    TempDirectory directory_;
};
