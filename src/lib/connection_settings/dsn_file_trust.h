#pragma once

#include "src/lib/connection_settings/settings_map.h"

#include <string>

// A data source in a file that another user could change must not run a program, turn a certificate check
// off or send the requests, the sign-in or the results elsewhere: whoever can write the file could otherwise take this
// user's credentials with a program of their own or a service of their choosing. (The driver manager loads the
// library a data source names all the same; that is outside the driver.)

// The file the installer reads the data source from: the one its search mode names (ODBCSEARCH), else the
// user's odbc.ini when it holds the data source or another user could change it, else the system's.
std::string DsnFilePath(const std::string& dsn);

// Throws HY000 naming the file, why others could change it (owner and mode) and the keys, when the file of
// the data source is one another user could change and its pairs give a key of that kind a value the
// connection string does not replace.
void RefuseUntrustedDsnKeys(const std::string& dsn, const SettingsMap& dsn_pairs, const SettingsMap& string_pairs);
