#pragma once
// The user's data sources in the driver manager's configuration (unixODBC's
// installer library, loaded on first use): add one with its driver and
// attributes, remove one, ask whether one is there. The file written is the
// user's odbc.ini, or the file ODBCINI names. Nothing goes through a shell.
// Failures are OdbcFailure (Stage::Library when the installer library cannot
// be loaded, Stage::Statement with the installer's own message otherwise).
#include <string>
#include <utility>
#include <vector>

namespace tarvo::odbc {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Writes [name] with Driver=driver and the attributes, replacing an earlier
// source of that name. A name or value the configuration file cannot hold
// (brackets, '=', line ends) is refused, and so is a driver that is neither
// a driver of odbcinst.ini nor a library file.
void add_user_data_source(const std::string& name, const std::string& driver, const Attributes& attributes);
// Removes [name]; false when there was no such source.
bool remove_user_data_source(const std::string& name);
// Whether the user's configuration has a source of that name.
bool user_data_source_exists(const std::string& name);
// Whether this process removed the source and no configuration (user or
// system) has it now. The driver manager reads its configuration once and
// keeps it, so connections ask this first.
bool removed_in_this_run(const std::string& name);

}  // namespace tarvo::odbc
