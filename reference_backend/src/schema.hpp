// The database schema and its migrations, applied at start.
#pragma once

#include "db.hpp"

namespace vb {

// Brings the schema up to the newest version in one transaction per step.
void migrate(Db& db);
int schema_version(Db& db);

}  // namespace vb
