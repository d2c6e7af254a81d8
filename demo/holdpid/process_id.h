// Parsing of the process id that holdpid receives as its argument.
#ifndef VARDECK_DEMO_HOLDPID_PROCESS_ID_H
#define VARDECK_DEMO_HOLDPID_PROCESS_ID_H

// Reads a process id written in decimal digits only (no sign, no blanks, no
// other characters). Returns true and stores the id when text is such a
// number between 1 and 4294967295; returns false for a null pointer, an empty
// text, 0, any other character or a value that does not fit into 32 bits.
bool ParseProcessId(const char* text, unsigned long* pid);

#endif
