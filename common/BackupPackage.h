// The one bound on a backup package, shared by the simulator's Backup and Restore and the
// client: Backup makes no package bigger, Restore takes any package up to it, and the client
// keeps and sends any package up to it. Both hold a whole package in memory.
#ifndef TAVIN_COMMON_BACKUPPACKAGE_H
#define TAVIN_COMMON_BACKUPPACKAGE_H

#include <corra/types.h>

#define BACKUP_PACKAGE_MAX ((k64u)256 << 20)

#endif
