#pragma once

#include <string>
#include <vector>

class ConnectionSettings;

// A data source's section of ODBC.INI, reached through the installer library. Whether it is a user or a
// system data source follows the configuration mode the installer set for the request.

// The keys a data source's section is written with: one for each field of the dialogs, in dialog order.
const std::vector<std::string>& DataSourceKeys();

// Not empty and accepted by the installer.
bool IsValidDsn(const std::string& name);

// Whether a section of that name exists in the data-source file of the current mode.
bool DataSourceExists(const std::string& name);

// (Re)creates the section of the settings' DSN for the driver and writes each key of the field table that
// has a value (an empty entry reads as an absent one), PWD as Base64. Secrets go only into
// a user data source, whose file (the one the installer writes, wherever $HOME points) is made readable by
// its owner alone first; a system data source, or a user file that cannot be made private, is written
// without them and a notice says so. False when the name is refused or the section cannot be created;
// a value that cannot be stored whole throws an InstallerError naming its key before anything is written,
// and a write the installer fails removes the section. Notices for the user are appended to `notices`.
bool WriteDsnSettings(const ConnectionSettings& settings, const std::string& driver_description,
                      std::vector<std::string>& notices);

// InstallerError naming the key when its value cannot be stored whole (a line break, or too long).
void CheckStorableSetting(const std::string& key, const std::string& value);
// One entry; InstallerError naming the key when it cannot be stored whole.
void WriteSettingToDSN(const std::string& dsn, const std::string& key, const std::string& value);

// True when the two names differ other than in the letter case of ASCII letters.
bool IsDsnRename(const std::string& previous_name, const std::string& new_name);
