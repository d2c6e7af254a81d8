// The platform's lookup of an embedded archive (internal to archive/).
#ifndef VARDECK_ARCHIVE_RV_ARCHIVE_LOOKUP_H
#define VARDECK_ARCHIVE_RV_ARCHIVE_LOOKUP_H

#include <cstdint>

// Finds the resource archiveName of type "VDArc" in module (null: the
// executable). Returns true with the address of its first byte and its size
// when it is there and could be loaded and locked; false otherwise. The
// bytes stay readable until the process ends.
bool FindArchiveResource(void* module, const char* archiveName, const void** archive,
                         std::uint32_t* size);

#endif
