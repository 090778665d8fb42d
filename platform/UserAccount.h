// The account of the user running the program, from the system's user
// database.
#pragma once

#include <string>

// The login name of the user the process runs as; "" when the user database
// has no entry for the user id.
std::string LoggedOnUserName();
